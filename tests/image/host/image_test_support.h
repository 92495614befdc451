// Helpers of the image writer's native tests: whole files as bytes, and the resources of a
// compiled resource file (.res), the resource compiler's own output.
#pragma once

#include <string>
#include <vector>

#include "image/resource_section.h"
#include "payload_section.h"

namespace onefile::test {

using Bytes = std::vector<unsigned char>;

// The whole content of `path`; throws std::runtime_error when it cannot be read.
Bytes read_bytes(const std::string& path);

// The resources with numbered types and ids of the .res file content `res`, in file order.
// Throws std::runtime_error when it is cut short.
std::vector<Resource> read_res_file(const Bytes& res);

// The payload section holding `records` and `attached` (which the writer must accept).
Bytes payload_section_bytes(const std::vector<onefile_format::configuration_record>& records, const Bytes& attached);

// Little-endian field of `length` bytes at `offset` of `bytes` (which must hold it).
std::uint64_t field_at(const Bytes& bytes, std::size_t offset, std::size_t length);

}  // namespace onefile::test
