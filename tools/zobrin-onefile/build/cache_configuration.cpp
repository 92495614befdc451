#include "build/cache_configuration.h"

#include <cstdint>

#include "onefile_format.h"

namespace onefile {

std::string content_id(ByteView attached_data) {
  // FNV-1a's 64-bit offset basis and prime.
  constexpr std::uint64_t offset_basis = 0xcbf29ce484222325ULL;
  constexpr std::uint64_t prime = 0x100000001b3ULL;
  std::uint64_t hash = offset_basis;
  for (std::size_t i = 0; i < attached_data.size; ++i) {
    hash ^= attached_data.data[i];
    hash *= prime;
  }
  static const char digits[] = "0123456789abcdef";
  std::string id(onefile_format::content_id_length, '0');
  for (std::size_t i = 0; i < id.size(); ++i) id[id.size() - 1 - i] = digits[(hash >> (4 * i)) & 0xF];
  return id;
}

std::string cache_path_spec(const std::string& parent_spec, const std::string& id) {
  std::string spec = parent_spec;
  while (!spec.empty() && (spec.back() == '\\' || spec.back() == '/')) spec.pop_back();
  return spec + "\\" + id;
}

std::vector<unsigned char> encode_manifest(const std::vector<SourceEntry>& entries) {
  std::vector<unsigned char> bytes;
  for (const SourceEntry& entry : entries) {
    for (const char16_t unit : entry.name) {
      bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
      bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    bytes.insert(bytes.end(), {0, 0});
    unsigned char size[onefile_format::size_field_length];
    onefile_format::store_little_endian(entry.size, size, sizeof size);
    bytes.insert(bytes.end(), size, size + sizeof size);
  }
  return bytes;
}

}  // namespace onefile
