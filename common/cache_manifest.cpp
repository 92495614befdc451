/*
 * Reads a cached launcher's manifest entry by entry: next_manifest_entry finds the name's
 * terminating unit within the bytes left, checks that the whole header fits, reads the size and
 * advances the caller's cursor; count_manifest_entries repeats it until the end or a malformed
 * entry.
 */
#include "cache_manifest.h"

#include "onefile_format.h"

namespace onefile_format {

manifest_step next_manifest_entry(manifest_cursor& cursor, manifest_entry& entry) {
  if (cursor.left == 0) return manifest_step::end;
  // A name is at most max_name_units units and its terminator: look no further for the end.
  std::size_t units = 0;
  for (;;) {
    if (2 * units + 2 > cursor.left || units > max_name_units) return manifest_step::malformed;
    if (cursor.at[2 * units] == 0 && cursor.at[2 * units + 1] == 0) break;
    ++units;
  }
  if (units == 0) return manifest_step::malformed;
  const std::uint64_t header = entry_header_length(units);
  // Example: a 3-unit name needs (3 + 1) * 2 + 8 = 16 bytes, so 15 bytes left is malformed.
  if (header > cursor.left) return manifest_step::malformed;
  entry = {cursor.at, units, load_little_endian(cursor.at + 2 * units + 2, size_field_length)};
  cursor.at += header;
  cursor.left -= header;
  return manifest_step::entry;
}

std::int64_t count_manifest_entries(const unsigned char* bytes, std::uint64_t length) {
  manifest_cursor cursor{bytes, length};
  manifest_entry entry;
  std::int64_t count = 0;
  for (;;) {
    switch (next_manifest_entry(cursor, entry)) {
      case manifest_step::entry:
        ++count;
        break;
      case manifest_step::end:
        // An empty manifest gives -1, the same as a malformed one.
        return count > 0 ? count : -1;
      case manifest_step::malformed:
        return -1;
    }
  }
}

}  // namespace onefile_format
