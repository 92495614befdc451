#include "image_test_support.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "onefile_format.h"

namespace onefile::test {
using onefile_format::load_little_endian;
namespace {

// A .res file is a sequence of entries, each 4-byte aligned: the data size, the header size, the
// type and the name (0xFFFF and a number, or a text), the data version, memory flags, language,
// version and characteristics, then the data.
constexpr std::uint64_t numbered = 0xFFFF;

}  // namespace

Bytes read_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::uint64_t field_at(const Bytes& bytes, std::size_t offset, std::size_t length) {
  if (offset + length > bytes.size()) throw std::runtime_error("field outside the bytes");
  return load_little_endian(bytes.data() + offset, length);
}

std::vector<Resource> read_res_file(const Bytes& res) {
  std::vector<Resource> resources;
  for (std::size_t at = 0; at < res.size(); at = (at + 3) / 4 * 4) {
    const auto data_size = static_cast<std::size_t>(field_at(res, at, 4));
    const auto header_size = static_cast<std::size_t>(field_at(res, at + 4, 4));
    const bool numbered_type = field_at(res, at + 8, 2) == numbered;
    const bool numbered_name = numbered_type && field_at(res, at + 12, 2) == numbered;
    const std::size_t data = at + header_size;
    if (data + data_size > res.size()) throw std::runtime_error(".res entry cut short");
    // The first entry of every .res file is an empty one of type 0.
    if (numbered_name && field_at(res, at + 10, 2) != 0) {
      const auto language = static_cast<std::uint16_t>(field_at(res, at + 16 + 6, 2));
      resources.push_back({static_cast<std::uint16_t>(field_at(res, at + 10, 2)),
                           static_cast<std::uint16_t>(field_at(res, at + 14, 2)), language,
                           Bytes(res.begin() + static_cast<std::ptrdiff_t>(data),
                                 res.begin() + static_cast<std::ptrdiff_t>(data + data_size))});
    }
    at = data + data_size;
  }
  return resources;
}

Bytes payload_section_bytes(const std::vector<onefile_format::configuration_record>& records, const Bytes& attached) {
  Bytes section;
  if (onefile_format::write_payload_section(records, attached.data(), attached.size(), section) !=
      onefile_format::payload_write_fault::none)
    throw std::runtime_error("the test's payload section was refused by the writer");
  return section;
}

}  // namespace onefile::test
