// The attached data: the application, linked into the launcher's read-only data when the
// launcher is built (the generated assembler file in attached/ defines both symbols).
//
// Layout: the header "KAY", one zstd frame whose content is the entry stream, zero padding to a
// multiple of 8, and an 8-byte little-endian trailer holding its own offset. The launcher gives
// the padding and the trailer no meaning; it stops decoding at the entry stream's end marker.
#pragma once

#include <cstdint>

extern "C" const unsigned char attached_data[];
extern "C" const std::uint64_t attached_data_length;
