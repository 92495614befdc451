// The attached data: the application, carried in the launcher image's payload section and
// placed by load_build_config (driver/build_config.h) before the payload reader opens it.
//
// Its layout is in onefile_format.h.
#pragma once

#include <cstdint>

extern const unsigned char* attached_data;
extern std::uint64_t attached_data_length;
