/*
 * Builds a whole payload section in a scratch vector, in a form parse_payload_section accepts.
 * Every record is checked first, then the header, records, padding and attached data are appended,
 * and `section` is replaced only at the end. text_record builds a text tag's value from its units
 * and a terminator.
 */
#include <algorithm>
#include <cstring>
#include <utility>

#include "entry_header.h"
#include "payload_section.h"

namespace onefile_format {

configuration_record text_record(configuration_tag tag, std::u16string_view text) {
  configuration_record record{tag, {}};
  append_terminated_text(record.value, text);
  return record;
}

payload_write_fault write_payload_section(const std::vector<configuration_record>& records,
                                          const unsigned char* attached_data, std::uint64_t attached_length,
                                          std::vector<unsigned char>& section) {
  constexpr std::uint64_t longest_value = 0xFFFFFFFF;
  for (auto record = records.begin(); record != records.end(); ++record) {
    // Each record is compared with those before it, so the later of two equal tags is the one
    // refused.
    if (std::any_of(records.begin(), record, [&](const configuration_record& other) { return other.tag == record->tag; }))
      return payload_write_fault::tag_repeated;
    // The limit is what the 4-byte length field stored below can hold.
    if (record->value.size() > longest_value) return payload_write_fault::value_too_long;
    if (is_text_tag(record->tag) && !is_text_value(record->value.data(), record->value.size()))
      return payload_write_fault::text_malformed;
  }
  // The header's offsets are written after the records, since they depend on the records' total
  // size.
  std::vector<unsigned char> out(payload_header_size, 0);
  std::memcpy(out.data(), payload_section_magic, sizeof payload_section_magic);
  store_little_endian(payload_layout_version, out.data() + payload_version_offset, 4);
  for (const configuration_record& record : records) {
    const std::size_t at = out.size();
    // resize zero-fills, so the record's padding and the bytes between tag and length are zero.
    out.resize(at + static_cast<std::size_t>(record_length(record.value.size())), 0);
    store_little_endian(static_cast<std::uint16_t>(record.tag), out.data() + at, 2);
    store_little_endian(record.value.size(), out.data() + at + 4, 4);
    std::copy(record.value.begin(), record.value.end(), out.begin() + static_cast<std::ptrdiff_t>(at + record_header_size));
  }
  const std::size_t configuration_end = out.size();
  const auto attached_offset = static_cast<std::size_t>(attached_data_offset_after(configuration_end));
  store_little_endian(payload_header_size, out.data() + payload_configuration_offset, 8);
  store_little_endian(configuration_end - payload_header_size, out.data() + payload_configuration_length, 8);
  store_little_endian(attached_offset, out.data() + payload_attached_data_offset, 8);
  store_little_endian(attached_length, out.data() + payload_attached_data_length, 8);
  // This zero-fills between the records' end and the attached data's offset.
  out.resize(attached_offset, 0);
  out.insert(out.end(), attached_data, attached_data + attached_length);
  // No output exists until every check has passed, so a fault returns earlier and leaves `section`
  // unchanged.
  section = std::move(out);
  return payload_write_fault::none;
}

}  // namespace onefile_format
