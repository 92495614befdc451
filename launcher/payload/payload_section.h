// The payload section of a launcher image, parsed: where the attached data lies and the texts of
// the build's configuration (layout in common/onefile_format.h).
//
// Pure and free of Windows headers: the launcher parses its own section with it
// (driver/build_config), the build tool reads built images with it, and the host tests table-test
// it directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "onefile_format.h"

// A configuration text inside the section: `length` UTF-16LE units followed by a 0x0000 unit.
struct payload_text {
  const unsigned char* units;  // null when the configuration has no record for the tag
  std::size_t length;          // in units, the terminating unit excluded
};

// A configuration value taken as bytes (the manifest).
struct payload_bytes {
  const unsigned char* bytes;  // null when the configuration has no record for the tag
  std::uint64_t length;
};

struct payload_section {
  const unsigned char* attached_data;
  std::uint64_t attached_data_length;
  // Indexed by configuration_tag; element 0 and the manifest's element stay empty.
  payload_text texts[onefile_format::configuration_tag_end];
  // The manifest record's value, unchecked (payload/cache_manifest.h reads it).
  payload_bytes manifest;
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

// Parses the `size` bytes of a payload section at `section` (which must be 2-byte aligned, so
// that texts can be read in place) into `out`. Returns payload_section_fault::none when the
// header is sound and the attached data and every record lie inside the section; records with
// unknown tags are skipped. `out` points into `section` and is only meaningful on success.
payload_section_fault parse_payload_section(const unsigned char* section, std::uint64_t size, payload_section& out);
