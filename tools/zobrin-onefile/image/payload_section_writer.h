// The payload section of a launcher image as the build tool writes it (layout in
// common/onefile_format.h): the header, the configuration's records and the attached data.
#pragma once

#include <string>
#include <vector>

#include "image/byte_view.h"
#include "onefile_format.h"

namespace onefile {

struct ConfigurationText {
  onefile_format::configuration_tag tag;
  std::u16string text;
};

// A record whose value is bytes as they are (the manifest).
struct ConfigurationBytes {
  onefile_format::configuration_tag tag;
  std::vector<unsigned char> value;
};

// The section's bytes: the header, one record per element of `configuration` in the given order
// (its text as UTF-16LE units and a terminating 0x0000 unit, padded to a multiple of 4), then
// one per element of `byte_records` (its value as it is, padded likewise), zero padding to the
// attached data's alignment, and `attached_data` as it is. Throws OnefileError for a tag given
// twice or a text holding a 0x0000 unit, which the launcher would refuse.
std::vector<unsigned char> write_payload_section(const std::vector<ConfigurationText>& configuration,
                                                 ByteView attached_data,
                                                 const std::vector<ConfigurationBytes>& byte_records = {});

}  // namespace onefile
