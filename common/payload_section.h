// The payload section of a launcher image: parsed (where the attached data lies and the values
// of the build's configuration) and written (layout in onefile_format.h).
//
// The parser (payload_section.cpp) is free of Windows headers and allocates nothing: the
// launcher parses its own section with it, and the build tool reads built images with it. The
// writer (payload_section_writer.cpp) is the build tool's and the tests'; the launcher never
// links it, nor the C++ library it uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "onefile_format.h"

namespace onefile_format {

// A configuration text inside the section: `length` UTF-16LE units followed by a 0x0000 unit.
struct payload_text {
  const unsigned char* units;  // null when the configuration has no record for the tag
  std::size_t length;          // in units, the terminating unit excluded
};

// A configuration value taken as bytes: the value of every tag that is not a text tag.
struct payload_bytes {
  const unsigned char* bytes;  // null when the configuration has no record for the tag
  std::uint64_t length;
};

struct payload_section {
  const unsigned char* attached_data;
  std::uint64_t attached_data_length;
  // Indexed by configuration_tag: the text tags' values in `texts`, the others' in `values`;
  // element 0 and the other kind's elements stay empty.
  payload_text texts[configuration_tag_end];
  payload_bytes values[configuration_tag_end];
};

// Why a section was not accepted.
enum class payload_section_fault {
  none,
  too_short,              // shorter than the header
  wrong_magic,
  unknown_layout,         // a layout version this reader does not know
  never_written,          // no attached data: the section of a template, not of a built image
  configuration_outside,  // the configuration does not lie inside the section after the header
  attached_data_outside,  // nor the attached data
  record_cut,             // a record runs past the configuration's end
  tag_repeated,
  text_malformed,         // a text that is not whole UTF-16 units ending with the only 0x0000 unit
};

// Whether the `length` bytes at `value` are a text: whole UTF-16 units ending with the only
// 0x0000 unit.
bool is_text_value(const unsigned char* value, std::uint64_t length);

// Parses the `size` bytes of a payload section at `section` (which must be 2-byte aligned, so
// that texts can be read in place) into `out`. Returns payload_section_fault::none when the
// header is sound and the attached data and every record lie inside the section; records with
// unknown tags are skipped. `out` points into `section` and is only meaningful on success.
payload_section_fault parse_payload_section(const unsigned char* section, std::uint64_t size, payload_section& out);

// A record to write: its tag and its value's bytes.
struct configuration_record {
  configuration_tag tag;
  std::vector<unsigned char> value;
};

// The record of a text tag holding `text`: its UTF-16LE units and a 0x0000 unit.
configuration_record text_record(configuration_tag tag, std::u16string_view text);

// Why write_payload_section refused its records: what parse_payload_section would refuse.
enum class payload_write_fault {
  none,
  tag_repeated,
  text_malformed,  // a text tag's value that is not a text (a text holding a 0x0000 unit)
  value_too_long,  // longer than a record's 4-byte length can say
};

// Writes into `section` the header, one record per element of `records` in the given order
// (padded to a multiple of 4), zero padding to the attached data's alignment, and the
// `attached_length` bytes at `attached_data` as they are. `section` is untouched on a fault.
payload_write_fault write_payload_section(const std::vector<configuration_record>& records,
                                          const unsigned char* attached_data, std::uint64_t attached_length,
                                          std::vector<unsigned char>& section);

}  // namespace onefile_format
