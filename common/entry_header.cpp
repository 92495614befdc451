/*
 * Writes names and entry headers into a byte vector in the format's little-endian layout: the text
 * and a zero unit, then, for a header, the 8-byte size.
 */
#include "entry_header.h"

#include "onefile_format.h"

namespace onefile_format {

void append_terminated_text(std::vector<unsigned char>& out, std::u16string_view text) {
  const std::size_t at = out.size();
  // Example: a 4-unit name grows `out` by 10 bytes.
  out.resize(at + (text.size() + 1) * 2);
  unsigned char* unit_at = out.data() + at;
  for (const char16_t unit : text) {
    store_little_endian(unit, unit_at, 2);
    unit_at += 2;
  }
  store_little_endian(0, unit_at, 2);
}

void append_entry_header(std::vector<unsigned char>& out, std::u16string_view name, std::uint64_t size) {
  append_terminated_text(out, name);
  const std::size_t at = out.size();
  out.resize(at + size_field_length);
  store_little_endian(size, out.data() + at, size_field_length);
}

}  // namespace onefile_format
