// The entry stream: what the attached data's frame decodes to (its layout is in
// onefile_format.h). These functions read its fields through the payload reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "onefile_format.h"

// Capacity of a name buffer in units, terminating NUL included: any name the format allows.
constexpr std::size_t entry_name_capacity = onefile_format::name_capacity;

// Reads the next name into `name` (entry_name_capacity units), terminating unit included, and
// returns its length in units; 0 means the end marker was read. A name that would not fit ends
// the run with "Error, couldn't decode attached data.": such a stream is not one a builder
// writes, and the name must never run past its buffer.
std::size_t read_entry_name(wchar_t* name);

// Reads the 8-byte size field that follows a name.
std::uint64_t read_entry_size();
