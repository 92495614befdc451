#include "dependencies/module_image.h"

#include <cstring>

namespace {

// What read_module_image may read before it knows the headers' size: the first page, which the
// system always maps.
constexpr std::uint32_t first_page = 4096;

// The layout of a 64-bit image's headers (PE32+), in bytes from the start of each structure.
constexpr std::uint16_t dos_signature = 0x5A4D;  // "MZ"
constexpr std::uint32_t dos_new_header = 0x3C;   // where "PE\0\0" lies
constexpr std::uint32_t pe_signature = 0x4550;   // "PE\0\0"
constexpr std::uint32_t file_header = 4;         // after "PE\0\0"
constexpr std::uint32_t file_machine = 0;
constexpr std::uint32_t file_section_count = 2;
constexpr std::uint32_t file_optional_size = 16;
constexpr std::uint32_t optional_header = file_header + 20;
constexpr std::uint32_t optional_magic = 0;
constexpr std::uint32_t optional_image_size = 56;
constexpr std::uint32_t optional_header_size = 60;
constexpr std::uint32_t optional_directory_count = 108;
constexpr std::uint32_t optional_directories = 112;  // 8 bytes each: address, size
constexpr std::uint32_t max_directories = 16;
constexpr std::uint32_t export_directory = 0;
constexpr std::uint32_t import_directory = 1;
constexpr std::uint32_t section_entry_size = 40;
constexpr std::uint32_t section_virtual_size = 8;
constexpr std::uint32_t section_address = 12;
constexpr std::uint32_t section_raw_size = 16;
constexpr std::uint32_t section_flags = 36;
constexpr std::uint32_t section_readable = 0x40000000;  // IMAGE_SCN_MEM_READ
constexpr std::uint16_t machine_x64 = 0x8664;
constexpr std::uint16_t magic_pe32_plus = 0x20B;

// An import directory entry (20 bytes): its lookup table, its name, its address table.
constexpr std::uint32_t import_entry_size = 20;
constexpr std::uint32_t import_lookup = 0;
constexpr std::uint32_t import_name = 12;
constexpr std::uint32_t import_addresses = 16;
// A lookup table entry (8 bytes): an ordinal when its top bit is set, else the address of a
// 2-byte hint and the name.
constexpr std::uint64_t by_ordinal = 1ull << 63;
constexpr std::uint32_t hint_size = 2;
// The export directory (40 bytes).
constexpr std::uint32_t export_directory_size = 40;
constexpr std::uint32_t export_ordinal_base = 16;
constexpr std::uint32_t export_function_count = 20;
constexpr std::uint32_t export_name_count = 24;
constexpr std::uint32_t export_functions = 28;
constexpr std::uint32_t export_names = 32;

// Little-endian fields, read as the x64 processor reads them, wherever they lie.
template <typename Field>
Field field(const unsigned char* at) {
  Field value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
std::uint32_t u32(const unsigned char* at) { return field<std::uint32_t>(at); }
std::uint16_t u16(const unsigned char* at) { return field<std::uint16_t>(at); }

// The end of the readable range of `image` that holds `rva`: the headers, or the section it lies
// in when that section can be read; 0 when `rva` lies in neither.
std::uint64_t readable_end(const module_image& image, std::uint32_t rva) {
  if (rva < image.header_size) return image.header_size;
  for (std::uint32_t i = 0; i < image.section_count; ++i) {
    const unsigned char* section = image.base + image.section_table + i * section_entry_size;
    const std::uint64_t start = u32(section + section_address);
    std::uint64_t length = u32(section + section_virtual_size);
    if (length == 0) length = u32(section + section_raw_size);
    if ((u32(section + section_flags) & section_readable) != 0 && rva >= start && rva - start < length &&
        start + length <= image.size)
      return start + length;
  }
  return 0;
}

// `length` bytes at `rva`, or null unless all of them can be read.
const unsigned char* image_bytes(const module_image& image, std::uint32_t rva, std::uint32_t length) {
  const std::uint64_t end = readable_end(image, rva);
  return end != 0 && length <= end - rva ? image.base + rva : nullptr;
}

// The text at `rva`, or null unless its NUL lies within the readable range it starts in.
const char* image_text(const module_image& image, std::uint32_t rva) {
  const std::uint64_t end = readable_end(image, rva);
  if (end == 0 || std::memchr(image.base + rva, '\0', end - rva) == nullptr) return nullptr;
  return reinterpret_cast<const char*>(image.base + rva);
}

// The address of data directory `index`, or 0 when the image has none.
std::uint32_t directory_address(const module_image& image, std::uint32_t index) {
  if (index >= image.directory_count) return 0;
  return u32(image.base + image.optional_header + optional_directories + index * 8);
}

}  // namespace

bool read_module_image(const void* base, module_image& image) {
  image.base = static_cast<const unsigned char*>(base);
  const unsigned char* bytes = image.base;
  if (u16(bytes) != dos_signature) return false;
  const std::uint32_t nt = u32(bytes + dos_new_header);
  if (nt > first_page - optional_header - optional_directories - max_directories * 8 || u32(bytes + nt) != pe_signature)
    return false;
  const unsigned char* file = bytes + nt + file_header;
  const unsigned char* optional = bytes + nt + optional_header;
  image.optional_header = nt + optional_header;
  image.size = u32(optional + optional_image_size);
  image.header_size = u32(optional + optional_header_size);
  image.section_count = u16(file + file_section_count);
  image.directory_count = u32(optional + optional_directory_count);
  const std::uint32_t optional_size = u16(file + file_optional_size);
  image.section_table = image.optional_header + optional_size;
  return u16(file + file_machine) == machine_x64 && u16(optional + optional_magic) == magic_pe32_plus &&
         image.directory_count <= max_directories && optional_directories + image.directory_count * 8 <= optional_size &&
         image.header_size <= image.size &&
         std::uint64_t{image.section_table} + std::uint64_t{image.section_count} * section_entry_size <= image.header_size;
}

bool imported_module_at(const module_image& image, std::size_t index, imported_module& module) {
  const std::uint32_t directory = directory_address(image, import_directory);
  if (directory == 0 || index > image.size / import_entry_size) return false;
  const unsigned char* entry =
      image_bytes(image, directory + static_cast<std::uint32_t>(index) * import_entry_size, import_entry_size);
  if (entry == nullptr || u32(entry + import_name) == 0) return false;
  module.name = image_text(image, u32(entry + import_name));
  // Without a lookup table, the address table holds the names until the loader binds it.
  module.lookup_rva = u32(entry + import_lookup) != 0 ? u32(entry + import_lookup) : u32(entry + import_addresses);
  return module.name != nullptr;
}

bool imported_function_at(const module_image& image, const imported_module& module, std::size_t index,
                          imported_function& function) {
  if (index > image.size / 8) return false;
  const unsigned char* entry = image_bytes(image, module.lookup_rva + static_cast<std::uint32_t>(index) * 8, 8);
  if (entry == nullptr) return false;
  const auto value = field<std::uint64_t>(entry);
  if (value == 0) return false;
  function.ordinal = static_cast<std::uint16_t>(value);
  function.name = nullptr;
  if ((value & by_ordinal) != 0) return true;
  if (value > image.size) return false;
  function.name = image_text(image, static_cast<std::uint32_t>(value) + hint_size);
  return function.name != nullptr;
}

bool exports_function(const module_image& image, const imported_function& function) {
  const std::uint32_t directory_rva = directory_address(image, export_directory);
  if (directory_rva == 0) return false;
  const unsigned char* directory = image_bytes(image, directory_rva, export_directory_size);
  if (directory == nullptr) return true;
  const std::uint32_t function_count = u32(directory + export_function_count);
  if (function.name == nullptr) {
    const std::uint32_t index = function.ordinal - u32(directory + export_ordinal_base);
    if (index >= function_count) return false;
    const unsigned char* address = image_bytes(image, u32(directory + export_functions) + index * 4, 4);
    return address == nullptr || u32(address) != 0;
  }
  const std::uint32_t name_count = u32(directory + export_name_count);
  if (name_count > image.size / 4) return true;
  const unsigned char* names = image_bytes(image, u32(directory + export_names), name_count * 4);
  if (names == nullptr) return true;
  for (std::uint32_t i = 0; i < name_count; ++i) {
    const char* name = image_text(image, u32(names + i * 4));
    if (name == nullptr || std::strcmp(name, function.name) == 0) return true;
  }
  return false;
}
