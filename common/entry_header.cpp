#include "entry_header.h"

#include "onefile_format.h"

namespace onefile_format {

void append_entry_header(std::vector<unsigned char>& out, std::u16string_view name, std::uint64_t size) {
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(entry_header_length(name.size())));
  unsigned char* field = out.data() + at;
  for (const char16_t unit : name) {
    store_little_endian(unit, field, 2);
    field += 2;
  }
  store_little_endian(0, field, 2);
  store_little_endian(size, field + 2, size_field_length);
}

}  // namespace onefile_format
