#include "payload_section.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace onefile_format {
namespace {

// Whether [offset, offset + length) lies inside [payload_header_size, size), written so that no
// sum can overflow.
bool inside_after_header(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset >= payload_header_size && offset <= size && length <= size - offset;
}

// Checks that `length` bytes at `value` are UTF-16 units ending with the only 0x0000 unit.
bool is_text(const unsigned char* value, std::uint64_t length) {
  if (length < 2 || length % 2 != 0) return false;
  const std::uint64_t units = length / 2;
  for (std::uint64_t i = 0; i + 1 < units; ++i)
    if (value[2 * i] == 0 && value[2 * i + 1] == 0) return false;
  return value[length - 2] == 0 && value[length - 1] == 0;
}

payload_section_fault parse_configuration(const unsigned char* records, std::uint64_t length, payload_section& out) {
  std::uint64_t at = 0;
  while (at < length) {
    if (length - at < record_header_size) return payload_section_fault::record_cut;
    const auto tag = static_cast<std::uint16_t>(load_little_endian(records + at, 2));
    const std::uint64_t value_length = load_little_endian(records + at + 4, 4);
    const std::uint64_t padded = record_length(value_length);
    if (padded > length - at) return payload_section_fault::record_cut;
    const unsigned char* value = records + at + record_header_size;
    if (tag > 0 && tag < configuration_tag_end) {
      if (out.texts[tag].units != nullptr || out.values[tag].bytes != nullptr)
        return payload_section_fault::tag_repeated;
      if (!is_text_tag(static_cast<configuration_tag>(tag))) {
        out.values[tag] = {value, value_length};
      } else {
        if (!is_text(value, value_length)) return payload_section_fault::text_malformed;
        out.texts[tag] = {value, static_cast<std::size_t>(value_length / 2 - 1)};
      }
    }
    at += padded;
  }
  return payload_section_fault::none;
}

}  // namespace

payload_section_fault parse_payload_section(const unsigned char* section, std::uint64_t size, payload_section& out) {
  out = payload_section{};
  if (size < payload_header_size) return payload_section_fault::too_short;
  if (std::memcmp(section, payload_section_magic, sizeof payload_section_magic) != 0)
    return payload_section_fault::wrong_magic;
  if (load_little_endian(section + payload_version_offset, 4) != payload_layout_version)
    return payload_section_fault::unknown_layout;
  const std::uint64_t configuration = load_little_endian(section + payload_configuration_offset, 8);
  const std::uint64_t configuration_length = load_little_endian(section + payload_configuration_length, 8);
  const std::uint64_t attached = load_little_endian(section + payload_attached_data_offset, 8);
  const std::uint64_t attached_length = load_little_endian(section + payload_attached_data_length, 8);
  if (attached_length == 0) return payload_section_fault::never_written;
  if (!inside_after_header(attached, attached_length, size)) return payload_section_fault::attached_data_outside;
  // Records are 4-byte aligned from the section's start, which keeps every text 2-byte aligned.
  if (!inside_after_header(configuration, configuration_length, size) || configuration % record_alignment != 0)
    return payload_section_fault::configuration_outside;
  out.attached_data = section + attached;
  out.attached_data_length = attached_length;
  return parse_configuration(section + configuration, configuration_length, out);
}

configuration_record text_record(configuration_tag tag, std::u16string_view text) {
  configuration_record record{tag, std::vector<unsigned char>((text.size() + 1) * 2, 0)};
  for (std::size_t i = 0; i < text.size(); ++i) store_little_endian(text[i], record.value.data() + 2 * i, 2);
  return record;
}

payload_write_fault write_payload_section(const std::vector<configuration_record>& records,
                                          const unsigned char* attached_data, std::uint64_t attached_length,
                                          std::vector<unsigned char>& section) {
  constexpr std::uint64_t longest_value = 0xFFFFFFFF;
  for (auto record = records.begin(); record != records.end(); ++record) {
    if (std::any_of(records.begin(), record, [&](const configuration_record& other) { return other.tag == record->tag; }))
      return payload_write_fault::tag_repeated;
    if (record->value.size() > longest_value) return payload_write_fault::value_too_long;
    if (is_text_tag(record->tag) && !is_text(record->value.data(), record->value.size()))
      return payload_write_fault::text_malformed;
  }
  std::vector<unsigned char> out(payload_header_size, 0);
  std::memcpy(out.data(), payload_section_magic, sizeof payload_section_magic);
  store_little_endian(payload_layout_version, out.data() + payload_version_offset, 4);
  for (const configuration_record& record : records) {
    const std::size_t at = out.size();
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
  out.resize(attached_offset, 0);
  out.insert(out.end(), attached_data, attached_data + attached_length);
  section = std::move(out);
  return payload_write_fault::none;
}

}  // namespace onefile_format
