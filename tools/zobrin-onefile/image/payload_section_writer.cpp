/*
 * Builds the payload section's bytes: a header holding the magic and layout version, then the
 * configuration records (every text record first, as NUL-terminated UTF-16LE, then every byte
 * record), zero padding up to the attached data's offset, and the attached data itself.
 * append_record is the only writer of records, and its shared `written` list keeps each tag to one
 * record across both lists. The header's offset and length fields are filled in only after every
 * record is appended, because the end of the configuration decides where the attached data begins.
 */
#include "image/payload_section_writer.h"

#include <algorithm>
#include <cstring>

#include "onefile_format.h"
#include "format/onefile_error.h"

namespace onefile {
using onefile_format::store_little_endian;

namespace format = onefile_format;

namespace {

// Appends the record of `tag` with `value` to `section`, refusing a tag that `written` holds.
void append_record(std::vector<unsigned char>& section, std::vector<format::configuration_tag>& written,
                   format::configuration_tag tag, ByteView value) {
  // A linear search is used; a repeated tag throws before any of its bytes are appended.
  if (std::find(written.begin(), written.end(), tag) != written.end())
    throw OnefileError("configuration record " + std::to_string(static_cast<int>(tag)) + " is given twice");
  written.push_back(tag);
  const std::size_t at = section.size();
  // resize zero-fills, so bytes 2 and 3 of the record header and any padding after the value are
  // all zero.
  section.resize(at + static_cast<std::size_t>(format::record_length(value.size)), 0);
  store_little_endian(static_cast<std::uint16_t>(tag), section.data() + at, 2);
  // The stored length is the value's unpadded size, which tells a reader where the value ends
  // inside its padded record.
  store_little_endian(value.size, section.data() + at + 4, 4);
  if (value.size > 0) std::memcpy(section.data() + at + format::record_header_size, value.data, value.size);
}

}  // namespace

std::vector<unsigned char> write_payload_section(const std::vector<ConfigurationText>& configuration,
                                                 ByteView attached_data,
                                                 const std::vector<ConfigurationBytes>& byte_records) {
  std::vector<unsigned char> section(format::payload_header_size, 0);
  std::memcpy(section.data(), format::payload_section_magic, sizeof format::payload_section_magic);
  store_little_endian(format::payload_layout_version, section.data() + format::payload_version_offset, 4);

  std::vector<format::configuration_tag> written;
  for (const ConfigurationText& record : configuration) {
    // An embedded 0x0000 unit would end the text early for a reader that stops at the terminator.
    if (record.text.find(u'\0') != std::u16string::npos)
      throw OnefileError("a configuration text holds a NUL character");
    // One UTF-16 unit per character plus a terminator. For example "ab" gives 6 bytes, and the
    // last two stay zero from the initialization.
    std::vector<unsigned char> value((record.text.size() + 1) * 2, 0);
    for (std::size_t i = 0; i < record.text.size(); ++i) store_little_endian(record.text[i], value.data() + 2 * i, 2);
    append_record(section, written, record.tag, value);
  }
  // Byte records go after all text records, and they share `written`, so a tag used by a text
  // record is refused here too.
  for (const ConfigurationBytes& record : byte_records) append_record(section, written, record.tag, record.value);
  const std::size_t configuration_end = section.size();
  const auto attached_offset = static_cast<std::size_t>(format::attached_data_offset_after(configuration_end));

  unsigned char* header = section.data();
  // The configuration begins right after the header, and its length excludes the header. For
  // example, ending at header size + 24 stores 24.
  store_little_endian(format::payload_header_size, header + format::payload_configuration_offset, 8);
  store_little_endian(configuration_end - format::payload_header_size,
                      header + format::payload_configuration_length, 8);
  store_little_endian(attached_offset, header + format::payload_attached_data_offset, 8);
  store_little_endian(attached_data.size, header + format::payload_attached_data_length, 8);
  // Zero-fills the gap from the end of the configuration up to the attached data's offset before
  // appending the data.
  section.resize(attached_offset, 0);
  section.insert(section.end(), attached_data.data, attached_data.data + attached_data.size);
  return section;
}

}  // namespace onefile
