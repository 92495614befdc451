// The attached data: the application, linked into the launcher's read-only data when the
// launcher is built (the generated assembler file in attached/ defines both symbols). Its
// layout is in onefile_format.h.
#pragma once

#include <cstdint>

extern "C" const unsigned char attached_data[];
extern "C" const std::uint64_t attached_data_length;
