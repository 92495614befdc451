/*
 * Reads and writes the three-level resource tree (type, id, language) of a PE resource section.
 * write_resource_section sorts the resources and refuses duplicates, then sizes every directory,
 * data entry and 8-aligned data block before writing. It then fills the directories breadth first,
 * so every offset is known when written. Both readers walk the tree recursively from offset 0.
 * read_resource_section refuses named entries, while read_program_resources passes over named
 * types and reads other named entries as number 0. Data entries hold RVAs, which are translated
 * using `section_rva`.
 */
#include "image/resource_section.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "base/onefile_error.h"
#include "onefile_format.h"

namespace onefile {
using onefile_format::load_little_endian;
using onefile_format::store_little_endian;
namespace {

// IMAGE_RESOURCE_DIRECTORY: characteristics, time stamp, version (all zero here), then the
// counts of named and numbered entries; IMAGE_RESOURCE_DIRECTORY_ENTRY: the number and the
// offset of what it leads to, whose top bit marks a sub-directory; IMAGE_RESOURCE_DATA_ENTRY:
// the data's RVA and size, a code page and a reserved field.
constexpr std::size_t directory_header_size = 16;
constexpr std::size_t named_count_offset = 12;
constexpr std::size_t numbered_count_offset = 14;
constexpr std::size_t directory_entry_size = 8;
constexpr std::size_t data_entry_size = 16;
constexpr std::uint32_t subdirectory_flag = 0x80000000;
// Each resource's data begins at a multiple of 8 from the section's start.
constexpr std::size_t data_alignment = 8;
constexpr int directory_levels = 3;

void put(std::vector<unsigned char>& out, std::size_t at, std::uint64_t value, std::size_t length) {
  store_little_endian(value, out.data() + at, length);
}

[[noreturn]] void damaged(const char* why) { throw OnefileError(std::string("damaged resource section: ") + why); }

std::uint64_t field(ByteView section, std::uint64_t at, std::size_t length) {
  // The subtraction form keeps at + length from wrapping.
  if (at > section.size || length > section.size - at) damaged("a directory runs past the section's end");
  return load_little_endian(section.data + at, length);
}

// Walks the directory at `at` of `level` (0: types, 1: ids, 2: languages), numbers[] collecting
// the path so far. Entries with a name come first in a directory; unless `names_read`, a name
// is refused, else a type with one is passed over and any other named entry read as number 0.
void read_directory(ByteView section, std::uint32_t section_rva, std::uint64_t at, int level,
                    std::uint16_t numbers[directory_levels], bool names_read, std::vector<Resource>& out) {
  const std::uint64_t named = field(section, at + named_count_offset, 2);
  if (named != 0 && !names_read) damaged("a resource has a name instead of a number");
  const std::uint64_t count = named + field(section, at + numbered_count_offset, 2);
  // At the type level, the loop starts past the named entries, which skips them. At lower levels,
  // named entries are read too.
  for (std::uint64_t i = level == 0 ? named : 0; i < count; ++i) {
    const std::uint64_t entry = at + directory_header_size + i * directory_entry_size;
    // A named entry's first field is a name offset rather than a number, so 0 stands for it.
    numbers[level] = i < named ? 0 : static_cast<std::uint16_t>(field(section, entry, 4));
    const auto target = static_cast<std::uint32_t>(field(section, entry + 4, 4));
    const bool is_directory = (target & subdirectory_flag) != 0;
    // Subdirectories are allowed only at levels 0 and 1, and data entries only at level 2. This
    // also caps recursion at three levels even if offsets loop.
    if (is_directory != (level + 1 < directory_levels)) damaged("its directory levels are not type, id and language");
    if (is_directory) {
      read_directory(section, section_rva, target & ~subdirectory_flag, level + 1, numbers, names_read, out);
      continue;
    }
    const std::uint64_t rva = field(section, target, 4);
    const std::uint64_t size = field(section, target + 4, 4);
    // Translates the data's RVA to a section offset. Each check is written so that no sum can
    // overflow.
    if (rva < section_rva || rva - section_rva > section.size || size > section.size - (rva - section_rva))
      damaged("a resource's data lies outside the section");
    const unsigned char* data = section.data + (rva - section_rva);
    // The data is copied, so a Resource outlives `section`.
    out.push_back({numbers[0], numbers[1], numbers[2], std::vector<unsigned char>(data, data + size)});
  }
}

}  // namespace

std::vector<unsigned char> write_resource_section(std::vector<Resource> resources, std::uint32_t section_rva) {
  const auto key = [](const Resource& r) { return std::make_tuple(r.type, r.id, r.language); };
  // Sorting makes duplicates adjacent and fixes the order used for the directories, data entries
  // and data.
  std::sort(resources.begin(), resources.end(), [&](const Resource& a, const Resource& b) { return key(a) < key(b); });
  for (std::size_t i = 1; i < resources.size(); ++i)
    if (key(resources[i - 1]) == key(resources[i]))
      throw OnefileError("resource type " + std::to_string(resources[i].type) + " id " +
                         std::to_string(resources[i].id) + " is given twice");

  // The tree: types, then each type's ids, then each id's languages (indices into resources).
  std::map<std::uint16_t, std::map<std::uint16_t, std::vector<std::size_t>>> tree;
  // Because the resources are sorted, each language list holds ascending indices.
  for (std::size_t i = 0; i < resources.size(); ++i) tree[resources[i].type][resources[i].id].push_back(i);

  const auto directory_size = [](std::size_t entries) {
    return directory_header_size + entries * directory_entry_size;
  };
  // For example, one type with one id and one language needs three directories of 16 + 8 bytes, so
  // directories_end is 72. Its data entry then takes bytes 72–87, and the data starts at 88.
  std::size_t directories_end = directory_size(tree.size());
  for (const auto& [type, ids] : tree) {
    directories_end += directory_size(ids.size());
    for (const auto& [id, languages] : ids) directories_end += directory_size(languages.size());
  }
  std::size_t data_at = directories_end + resources.size() * data_entry_size;
  std::vector<std::size_t> data_offsets;
  for (const Resource& resource : resources) {
    // Rounds up to 8. For example 90 becomes 96.
    data_at = static_cast<std::size_t>((data_at + data_alignment - 1) / data_alignment * data_alignment);
    data_offsets.push_back(data_at);
    data_at += resource.data.size();
  }

  // Zero-filled, so the directory header fields, named counts and padding stay zero.
  std::vector<unsigned char> out(data_at, 0);
  std::size_t next_directory = 0;
  // Reserves the next directory slot. Only the numbered count is written, since no names are
  // written.
  const auto begin_directory = [&](std::size_t entries) {
    const std::size_t at = next_directory;
    put(out, at + numbered_count_offset, entries, 2);
    next_directory += directory_size(entries);
    return at;
  };
  const auto put_entry = [&](std::size_t directory, std::size_t index, std::uint16_t number, std::uint64_t target) {
    const std::size_t at = directory + directory_header_size + index * directory_entry_size;
    put(out, at, number, 4);
    put(out, at + 4, target, 4);
  };

  // Breadth first: the root, all id directories, then all language directories, each placed
  // before its entries are filled in, so that every offset is known when written.
  const std::size_t root = begin_directory(tree.size());
  std::vector<std::size_t> id_directories;
  std::size_t index = 0;
  for (const auto& [type, ids] : tree) {
    id_directories.push_back(begin_directory(ids.size()));
    // The top bit marks the target as a subdirectory.
    put_entry(root, index++, type, subdirectory_flag | id_directories.back());
  }
  std::size_t data_entry = 0;
  std::size_t type_index = 0;
  for (const auto& [type, ids] : tree) {
    std::size_t id_index = 0;
    for (const auto& [id, languages] : ids) {
      // Directories are allocated in the same type-then-id order that directories_end summed, so
      // they fill exactly up to it.
      const std::size_t language_directory = begin_directory(languages.size());
      put_entry(id_directories[type_index], id_index++, id, subdirectory_flag | language_directory);
      for (std::size_t language_index = 0; language_index < languages.size(); ++language_index) {
        const std::size_t resource = languages[language_index];
        // Data entries follow the directories in sorted order. Since the tree is traversed in that
        // same order, data_entry equals `resource` here.
        const std::size_t entry_at = directories_end + data_entry * data_entry_size;
        put_entry(language_directory, language_index, resources[resource].language, entry_at);
        // The data entry holds the data's RVA, which is the section's RVA plus the data's offset,
        // and its unpadded size.
        put(out, entry_at, section_rva + data_offsets[resource], 4);
        put(out, entry_at + 4, resources[resource].data.size(), 4);
        std::copy(resources[resource].data.begin(), resources[resource].data.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(data_offsets[resource]));
        ++data_entry;
      }
    }
    ++type_index;
  }
  return out;
}

std::vector<Resource> read_resource_section(ByteView section, std::uint32_t section_rva) {
  std::vector<Resource> resources;
  std::uint16_t numbers[directory_levels] = {};
  // Starts at the root with names refused.
  read_directory(section, section_rva, 0, 0, numbers, false, resources);
  return resources;
}

std::vector<Resource> read_program_resources(ByteView section, std::uint32_t section_rva) {
  std::vector<Resource> resources;
  std::uint16_t numbers[directory_levels] = {};
  read_directory(section, section_rva, 0, 0, numbers, true, resources);
  return resources;
}

// Returns the first match in any language, or null when there is none.
const Resource* find_resource(const std::vector<Resource>& resources, std::uint16_t type, std::uint16_t id) {
  const auto found = std::find_if(resources.begin(), resources.end(),
                                  [&](const Resource& r) { return r.type == type && r.id == id; });
  return found == resources.end() ? nullptr : &*found;
}

}  // namespace onefile
