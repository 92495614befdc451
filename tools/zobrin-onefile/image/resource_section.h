// The resource section of a Windows image: a three-level directory (type, id, language) over
// data entries. Written fresh for every launcher image, and read back from templates (for their
// manifest), from built images by the tests, and wherever a resource is wanted by number.
#pragma once

#include <cstdint>
#include <vector>

#include "base/byte_view.h"

namespace onefile {

// Resource types this tool writes.
namespace resource_type {
inline constexpr std::uint16_t icon = 3;
inline constexpr std::uint16_t group_icon = 14;
inline constexpr std::uint16_t version = 16;
inline constexpr std::uint16_t manifest = 24;
}  // namespace resource_type

// Language neutral (LANG_NEUTRAL, SUBLANG_NEUTRAL): every resource of a launcher image.
inline constexpr std::uint16_t neutral_language = 0;

struct Resource {
  std::uint16_t type;
  std::uint16_t id;
  std::uint16_t language;
  std::vector<unsigned char> data;
};

// The bytes of a resource section holding `resources` (each type, id and language at most once;
// OnefileError otherwise), to be placed at relative virtual address `section_rva`: the
// directories sorted by number as the loader's binary search needs, then the data entries, then
// each resource's data 8-byte aligned. The same resources always give the same bytes.
std::vector<unsigned char> write_resource_section(std::vector<Resource> resources, std::uint32_t section_rva);

// The resources of the resource section `section` that lies at `section_rva`, in directory
// order. Throws OnefileError when a directory, entry or data lies outside the section, a level
// is deeper than three, or an entry has a name instead of a number (launcher images have none).
std::vector<Resource> read_resource_section(ByteView section, std::uint32_t section_rva);

// The resources of a program's resource section, read as read_resource_section reads one, in
// directory order, except that names are allowed: a type with a name (none that a launcher
// takes over) is passed over, and a resource or language with a name is read with the number 0.
// Within each directory the named entries come first, as the loader sorts them.
std::vector<Resource> read_program_resources(ByteView section, std::uint32_t section_rva);

// The resource of `type` and `id` among `resources` (any language), or null.
const Resource* find_resource(const std::vector<Resource>& resources, std::uint16_t type, std::uint16_t id);

}  // namespace onefile
