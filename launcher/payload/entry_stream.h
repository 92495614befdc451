// The entry stream: what the attached data's frame decodes to.
//
// Each entry is a name (k >= 1 UTF-16LE units and a 0x0000 unit), an 8-byte little-endian size
// and that many content bytes; a lone 0x0000 unit ends the stream. Fields follow each other
// with no alignment. These functions read the fields through the payload reader.
#pragma once

#include <cstddef>
#include <cstdint>

// Capacity of a name buffer in units, terminating NUL included.
constexpr std::size_t entry_name_capacity = 1024;

// Reads the next name into `name` (entry_name_capacity units), terminating unit included, and
// returns its length in units; 0 means the end marker was read. A name that would not fit ends
// the run with "Error, couldn't decode attached data.": such a stream is not one a builder
// writes, and the name must never run past its buffer.
std::size_t read_entry_name(wchar_t* name);

// Reads the 8-byte size field that follows a name.
std::uint64_t read_entry_size();
