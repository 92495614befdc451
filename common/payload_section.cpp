/*
 * Checks a payload section's header, then walks its configuration records, filling a
 * payload_section with pointers into the caller's bytes without copying any. parse_payload_section
 * checks the size, magic, layout version and the bounds of both regions, then hands the
 * configuration range to parse_configuration. The first fault ends the parse and leaves `out`
 * partly filled.
 */
#include "payload_section.h"

#include <cstring>

namespace onefile_format {
namespace {

// Whether [offset, offset + length) lies inside [payload_header_size, size), written so that no
// sum can overflow.
bool inside_after_header(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  // The order of the tests matters: offset <= size comes first, so size - offset cannot wrap. For
  // example, size 100, offset 90 and length 20 give 20 <= 10, which is false.
  return offset >= payload_header_size && offset <= size && length <= size - offset;
}

payload_section_fault parse_configuration(const unsigned char* records, std::uint64_t length, payload_section& out) {
  std::uint64_t at = 0;
  while (at < length) {
    // A whole header must remain before the tag and length are read, so a trailing fragment is
    // refused rather than ignored.
    if (length - at < record_header_size) return payload_section_fault::record_cut;
    const auto tag = static_cast<std::uint16_t>(load_little_endian(records + at, 2));
    const std::uint64_t value_length = load_little_endian(records + at + 4, 4);
    const std::uint64_t padded = record_length(value_length);
    // The whole record, with its header and padding, must fit in what remains; comparing against
    // length - at avoids an overflowing at + padded.
    if (padded > length - at) return payload_section_fault::record_cut;
    const unsigned char* value = records + at + record_header_size;
    // Tag 0 and tags at or past configuration_tag_end are stepped over rather than refused.
    if (tag > 0 && tag < configuration_tag_end) {
      // A tag already stored in either array is a repeat; this relies on `out` having been zeroed
      // at the start of parse_payload_section.
      if (out.texts[tag].units != nullptr || out.values[tag].bytes != nullptr)
        return payload_section_fault::tag_repeated;
      if (!is_text_tag(static_cast<configuration_tag>(tag))) {
        out.values[tag] = {value, value_length};
      } else {
        if (!is_text_value(value, value_length)) return payload_section_fault::text_malformed;
        // The length excludes the terminator: 8 bytes are 4 units, so the length is 3.
        out.texts[tag] = {value, static_cast<std::size_t>(value_length / 2 - 1)};
      }
    }
    // at only grows by a padded length already checked to fit, so the loop ends exactly at length.
    at += padded;
  }
  return payload_section_fault::none;
}

}  // namespace

bool is_text_value(const unsigned char* value, std::uint64_t length) {
  if (length < 2 || length % 2 != 0) return false;
  const std::uint64_t units = length / 2;
  // Every unit before the last must be nonzero: bytes 41 00 00 00 pass, while 00 00 41 00 00 00
  // fail.
  for (std::uint64_t i = 0; i + 1 < units; ++i)
    if (value[2 * i] == 0 && value[2 * i + 1] == 0) return false;
  return value[length - 2] == 0 && value[length - 1] == 0;
}

payload_section_fault parse_payload_section(const unsigned char* section, std::uint64_t size, payload_section& out) {
  // The reset leaves every texts and values entry null, which the repeat check needs.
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
  // This is checked before the bounds, so a template's zero length reports never_written.
  if (attached_length == 0) return payload_section_fault::never_written;
  if (!inside_after_header(attached, attached_length, size)) return payload_section_fault::attached_data_outside;
  // Records are 4-byte aligned from the section's start, which keeps every text 2-byte aligned.
  if (!inside_after_header(configuration, configuration_length, size) || configuration % record_alignment != 0)
    return payload_section_fault::configuration_outside;
  out.attached_data = section + attached;
  out.attached_data_length = attached_length;
  return parse_configuration(section + configuration, configuration_length, out);
}

}  // namespace onefile_format
