// The attached data: the application, carried in the launcher image's payload section and
// placed by load_build_config (driver/build_config.h) before the payload reader opens it.
//
// Layout: the header "KAY", one zstd frame whose content is the entry stream, zero padding to a
// multiple of 8, and an 8-byte little-endian trailer holding its own offset. The launcher gives
// the padding and the trailer no meaning; it stops decoding at the entry stream's end marker.
#pragma once

#include <cstdint>

extern const unsigned char* attached_data;
extern std::uint64_t attached_data_length;
