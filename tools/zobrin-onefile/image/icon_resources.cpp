/*
 * Turns an icon file into the resources a program image carries, and rebuilds a program's first
 * icon group with fresh ids. icon_resources copies each image out as icon i+1 and rewrites each
 * 16-byte file entry as a 14-byte group entry naming that id. program_icon_resources does the same
 * renumbering over icons already held as resources. Both return icons 1 to N followed by group 1.
 */
#include "image/icon_resources.h"

#include <algorithm>

#include "base/onefile_error.h"
#include "onefile_format.h"

namespace onefile {
using onefile_format::load_little_endian;
using onefile_format::store_little_endian;
namespace {

// The file's ICONDIR and ICONDIRENTRY; the group's GRPICONDIR and GRPICONDIRENTRY share the
// first six bytes and the first twelve of an entry, which ends in the icon's id instead of the
// image's offset in the file.
constexpr std::size_t directory_size = 6;
// The header's type field must equal this; any other value is refused.
constexpr std::uint16_t icon_kind = 1;
constexpr std::size_t file_entry_size = 16;
constexpr std::size_t group_entry_size = 14;
constexpr std::size_t shared_entry_size = 12;
// Offsets inside one entry, file or group alike; image_offset and group_icon_id share 12 because
// the file's offset field and the group's id field sit in the same place after the shared twelve
// bytes.
constexpr std::size_t colour_count = 2;
constexpr std::size_t planes = 4;
constexpr std::size_t bits_per_pixel = 6;
constexpr std::size_t image_size = 8;
constexpr std::size_t image_offset = 12;
constexpr std::size_t group_icon_id = 12;

[[noreturn]] void not_an_icon(const std::string& why) { throw OnefileError("not an icon file: " + why); }

}  // namespace

std::vector<Resource> icon_resources(ByteView icon) {
  if (icon.size < directory_size || load_little_endian(icon.data, 2) != 0 ||
      load_little_endian(icon.data + 2, 2) != icon_kind)
    not_an_icon("no icon header");
  const auto count = static_cast<std::uint16_t>(load_little_endian(icon.data + 4, 2));
  if (count == 0) not_an_icon("it holds no image");
  // Checks the whole directory up front, so every entry read in the loop lies inside the file.
  if (directory_size + std::size_t{count} * file_entry_size > icon.size) not_an_icon("its directory is cut short");

  // Sized for 14-byte group entries; the copied six-byte header keeps the file's count, which
  // still matches.
  std::vector<unsigned char> group(directory_size + std::size_t{count} * group_entry_size);
  std::copy(icon.data, icon.data + directory_size, group.begin());
  std::vector<Resource> resources;
  for (std::uint16_t i = 0; i < count; ++i) {
    const unsigned char* entry = icon.data + directory_size + std::size_t{i} * file_entry_size;
    const std::uint64_t size = load_little_endian(entry + image_size, 4);
    const std::uint64_t offset = load_little_endian(entry + image_offset, 4);
    // Compares without adding offset and size, so no sum can wrap: in a 1000-byte file, offset 900
    // with size 200 fails since 200 > 1000 - 900.
    if (offset > icon.size || size > icon.size - offset)
      not_an_icon("image " + std::to_string(i + 1) + " lies outside the file");
    const auto id = static_cast<std::uint16_t>(i + 1);
    resources.push_back({resource_type::icon, id, neutral_language,
                         std::vector<unsigned char>(icon.data + offset, icon.data + offset + size)});

    unsigned char* out = group.data() + directory_size + std::size_t{i} * group_entry_size;
    std::copy(entry, entry + shared_entry_size, out);
    if (load_little_endian(out + planes, 2) == 0) store_little_endian(1, out + planes, 2);
    if (load_little_endian(out + bits_per_pixel, 2) == 0) {
      std::uint64_t bits = 0;
      while ((std::uint64_t{1} << bits) < out[colour_count]) ++bits;
      store_little_endian(bits, out + bits_per_pixel, 2);
    }
    store_little_endian(id, out + group_icon_id, 2);
  }
  // The group goes last, after every icon it names.
  resources.push_back({resource_type::group_icon, 1, neutral_language, std::move(group)});
  return resources;
}

std::vector<Resource> program_icon_resources(const std::vector<Resource>& resources) {
  const auto group = std::find_if(resources.begin(), resources.end(),
                                  [](const Resource& resource) { return resource.type == resource_type::group_icon; });
  // Only the first group is used; a group shorter than its header yields no icons rather than an
  // error.
  if (group == resources.end() || group->data.size() < directory_size) return {};
  std::vector<unsigned char> entries = group->data;
  const auto count = static_cast<std::uint16_t>(load_little_endian(entries.data() + 4, 2));
  if (count == 0 || directory_size + std::size_t{count} * group_entry_size > entries.size()) return {};
  // Drops any bytes past the listed entries, so the new group is exactly header plus entries.
  entries.resize(directory_size + std::size_t{count} * group_entry_size);
  std::vector<Resource> icons;
  for (std::uint16_t i = 0; i < count; ++i) {
    unsigned char* entry = entries.data() + directory_size + std::size_t{i} * group_entry_size;
    const Resource* icon = find_resource(resources, resource_type::icon,
                                         static_cast<std::uint16_t>(load_little_endian(entry + group_icon_id, 2)));
    // One missing icon empties the whole result; an icon listed twice is copied twice under two
    // ids.
    if (icon == nullptr) return {};
    const auto id = static_cast<std::uint16_t>(i + 1);
    icons.push_back({resource_type::icon, id, neutral_language, icon->data});
    store_little_endian(id, entry + group_icon_id, 2);
  }
  icons.push_back({resource_type::group_icon, 1, neutral_language, std::move(entries)});
  return icons;
}

}  // namespace onefile
