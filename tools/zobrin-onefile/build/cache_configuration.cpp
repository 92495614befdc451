#include "build/cache_configuration.h"

#include <cstdint>

#include "entry_header.h"
#include "path_spec_grammar.h"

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
  return parent_spec.substr(0, path_spec::length_without_trailing_separators(parent_spec.data(), parent_spec.size())) +
         "\\" + id;
}

std::vector<unsigned char> encode_manifest(const std::vector<SourceEntry>& entries) {
  std::vector<unsigned char> bytes;
  for (const SourceEntry& entry : entries) onefile_format::append_entry_header(bytes, entry.name, entry.size);
  return bytes;
}

onefile_format::housekeeping_scope housekeeping_scope_of(const std::string& parent_spec, const std::string& company,
                                                         const std::string& product) {
  using onefile_format::housekeeping_scope;
  if (company.empty() || product.empty()) return housekeeping_scope::cache_parent;
  // The pieces of the parent with its trailing separators dropped: the default layout ends in
  // a group {PRODUCT}, a literal of separators alone and a group {VERSION}.
  const std::string spec =
      parent_spec.substr(0, path_spec::length_without_trailing_separators(parent_spec.data(), parent_spec.size()));
  std::vector<path_spec::piece> pieces;
  path_spec::for_each_piece(spec.data(), spec.size(), [&](const path_spec::piece& found) {
    pieces.push_back(found);
    return true;
  });
  const std::size_t count = pieces.size();
  const auto only_separators = [&](const path_spec::piece& found) {
    for (std::size_t i = found.start; i < found.start + found.length; ++i)
      if (!path_spec::is_separator(spec[i])) return false;
    return true;
  };
  // A literal ending in a separator comes before {PRODUCT}, so that the product's directory is
  // a level of its own below a fixed grandparent.
  const bool product_starts_a_level = count >= 3 && pieces[count - 3].start > 0 &&
                                      path_spec::is_separator(spec[pieces[count - 3].start - 1]);
  const bool product_then_version = count >= 3 && pieces[count - 1].is_group && pieces[count - 1].id == path_spec::keyword::version &&
                                    !pieces[count - 2].is_group && only_separators(pieces[count - 2]) &&
                                    pieces[count - 3].is_group && pieces[count - 3].id == path_spec::keyword::product;
  return product_then_version && product_starts_a_level ? housekeeping_scope::product_versions
                                                        : housekeeping_scope::cache_parent;
}

}  // namespace onefile
