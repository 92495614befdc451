/*
 * Reads an entry's name and size field straight from the payload; a name too long for its buffer
 * ends the run as undecodable instead of returning a failure.
 */
#include "payload/entry_stream.h"

#include "payload/payload_reader.h"

std::size_t read_entry_name(wchar_t* name) {
  for (std::size_t length = 0;; ++length) {
    unsigned char unit[2];
    read_payload(unit, sizeof unit);
    const wchar_t value = static_cast<wchar_t>(onefile_format::load_little_endian(unit, sizeof unit));
    // The last unit must be the terminating NUL.
    if (length == entry_name_capacity - 1 && value != 0) payload_undecodable();
    name[length] = value;
    if (value == 0) return length;
  }
}

std::uint64_t read_entry_size() {
  unsigned char field[onefile_format::size_field_length];
  read_payload(field, sizeof field);
  return onefile_format::load_little_endian(field, sizeof field);
}
