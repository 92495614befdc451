// The entry stream's fields: what the attached data's frame decodes to (its layout is in
// onefile_format.h), read through a stream cursor (stream_cursor.h) from any step source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "onefile_format.h"
#include "payload/stream_cursor.h"

// Capacity of a name buffer in units, terminating NUL included: any name the format allows.
constexpr std::size_t entry_name_capacity = onefile_format::name_capacity;

// What read_entry_name returns for a name it cannot read: the steps end within it, or it would
// not fit its buffer (no builder writes such a stream; the name must never run past it).
constexpr std::size_t entry_name_unreadable = static_cast<std::size_t>(-1);

// Reads the next name into `name` (entry_name_capacity units), terminating unit included, and
// returns its length in units; 0 means the end marker was read; entry_name_unreadable when the
// name cannot be read.
template <class Steps>
std::size_t read_entry_name(stream_cursor& cursor, Steps& steps, wchar_t* name) {
  for (std::size_t length = 0;; ++length) {
    unsigned char unit[2];
    if (!cursor.read(steps, unit, sizeof unit)) return entry_name_unreadable;
    const auto value = static_cast<wchar_t>(onefile_format::load_little_endian(unit, sizeof unit));
    if (length == entry_name_capacity - 1 && value != 0) return entry_name_unreadable;
    name[length] = value;
    if (value == 0) return length;
  }
}

// Reads the 8-byte size field that follows a name into `size`; false when the steps end within
// it.
template <class Steps>
bool read_entry_size(stream_cursor& cursor, Steps& steps, std::uint64_t& size) {
  unsigned char field[onefile_format::size_field_length];
  if (!cursor.read(steps, field, sizeof field)) return false;
  size = onefile_format::load_little_endian(field, sizeof field);
  return true;
}
