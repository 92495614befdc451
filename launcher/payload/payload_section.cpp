/*
 * Checks a payload section's header (size, magic, layout version), reads the offsets and lengths
 * of the attached data and of the configuration, and checks that both lie inside the section after
 * the header. It then walks the configuration's tag and length records: the manifest is kept as
 * raw bytes, other known tags must be terminated UTF-16 texts stored by tag, and unknown tags are
 * skipped. Every pointer put into `out` points into `section`.
 */
#include "payload/payload_section.h"

#include <cstring>

namespace {

namespace format = onefile_format;

// Builds the value from the last byte down, so {0x34, 0x12} with length 2 gives 0x1234; `length`
// above 8 would shift early bytes out.
std::uint64_t load_little_endian(const unsigned char* bytes, std::size_t length) {
  std::uint64_t value = 0;
  for (std::size_t i = length; i > 0; --i) value = (value << 8) | bytes[i - 1];
  return value;
}

// Whether [offset, offset + length) lies inside [format::payload_header_size, size), written so
// that no sum can overflow.
bool inside_after_header(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  // With size 100, offset 96 and length 8, the check is 8 <= 4, so it fails; offset equal to size
  // with length 0 passes as an empty range.
  return offset >= format::payload_header_size && offset <= size && length <= size - offset;
}

// Checks that `length` bytes at `value` are UTF-16 units ending with the only 0x0000 unit.
bool is_text(const unsigned char* value, std::uint64_t length) {
  // With length 6 there are 3 units: units 0 and 1 must be nonzero and unit 2 must be 0x0000.
  if (length < 2 || length % 2 != 0) return false;
  const std::uint64_t units = length / 2;
  for (std::uint64_t i = 0; i + 1 < units; ++i)
    if (value[2 * i] == 0 && value[2 * i + 1] == 0) return false;
  return value[length - 2] == 0 && value[length - 1] == 0;
}

payload_section_fault parse_configuration(const unsigned char* records, std::uint64_t length, payload_section& out) {
  std::uint64_t at = 0;
  while (at < length) {
    // The header must be whole before its tag (2 bytes at 0) and value length (4 bytes at 4) are
    // read; `at < length` keeps the subtraction from wrapping.
    if (length - at < format::record_header_size) return payload_section_fault::record_cut;
    const auto tag = static_cast<std::uint16_t>(load_little_endian(records + at, 2));
    const std::uint64_t value_length = load_little_endian(records + at + 4, 4);
    const std::uint64_t padded = format::record_length(value_length);
    // The value with its padding must end inside the configuration; `padded` is also the step to
    // the next record.
    if (padded > length - at) return payload_section_fault::record_cut;
    const unsigned char* value = records + at + format::record_header_size;
    if (tag == static_cast<std::uint16_t>(format::configuration_tag::manifest)) {
      // A non-null pointer marks a manifest already seen; this relies on `out` being reset by
      // parse_payload_section.
      if (out.manifest.bytes != nullptr) return payload_section_fault::tag_repeated;
      out.manifest = {value, value_length};
    } else if (tag > 0 && tag < format::configuration_tag_end) {
      payload_text& text = out.texts[tag];
      if (text.units != nullptr) return payload_section_fault::tag_repeated;
      if (!is_text(value, value_length)) return payload_section_fault::text_malformed;
      // The terminator is left out of the length: a value of 6 bytes gives 2 units.
      text = {value, static_cast<std::size_t>(value_length / 2 - 1)};
    }
    at += padded;
  }
  return payload_section_fault::none;
}

}  // namespace

payload_section_fault parse_payload_section(const unsigned char* section, std::uint64_t size, payload_section& out) {
  // The reset makes every pointer null, which marks a tag with no record and lets repeats be
  // found.
  out = payload_section{};
  if (size < format::payload_header_size) return payload_section_fault::too_short;
  if (std::memcmp(section, format::payload_section_magic, sizeof format::payload_section_magic) != 0)
    return payload_section_fault::wrong_magic;
  if (load_little_endian(section + format::payload_version_offset, 4) != format::payload_layout_version)
    return payload_section_fault::unknown_layout;
  const std::uint64_t configuration = load_little_endian(section + format::payload_configuration_offset, 8);
  const std::uint64_t configuration_length = load_little_endian(section + format::payload_configuration_length, 8);
  const std::uint64_t attached = load_little_endian(section + format::payload_attached_data_offset, 8);
  const std::uint64_t attached_length = load_little_endian(section + format::payload_attached_data_length, 8);
  // Checked before the ranges, so a section with no attached data reports never_written whatever
  // its other fields hold.
  if (attached_length == 0) return payload_section_fault::never_written;
  // The attached data is checked before the configuration, so when both are out of range the fault
  // is attached_data_outside.
  if (!inside_after_header(attached, attached_length, size)) return payload_section_fault::attached_data_outside;
  // Records are 4-byte aligned from the section's start, which keeps every text 2-byte aligned.
  if (!inside_after_header(configuration, configuration_length, size) ||
      configuration % format::record_alignment != 0)
    return payload_section_fault::configuration_outside;
  out.attached_data = section + attached;
  out.attached_data_length = attached_length;
  return parse_configuration(section + configuration, configuration_length, out);
}
