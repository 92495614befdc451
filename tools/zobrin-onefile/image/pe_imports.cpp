#include "image/pe_imports.h"

#include <cstring>

#include "base/onefile_error.h"
#include "image/pe_image.h"
#include "onefile_format.h"

namespace onefile {
using onefile_format::load_little_endian;
namespace {

constexpr std::size_t import_directory = 1;
constexpr std::size_t delay_import_directory = 13;
// An import directory entry: 20 bytes, the DLL's name at 12; a zero name ends the table.
constexpr std::size_t import_entry_size = 20;
constexpr std::size_t import_name = 12;
// A delay-load directory entry: 32 bytes, the DLL's name at 4 (relative to the image's base, as
// every 64-bit linker writes it); a zero name ends the table.
constexpr std::size_t delay_entry_size = 32;
constexpr std::size_t delay_name = 4;

[[noreturn]] void damaged(const char* what) {
  throw OnefileError(std::string("damaged image: its ") + what + " lies outside the file");
}

// Where the byte at `rva` lies in the file, and how many bytes of its section follow it there.
struct FilePlace {
  std::size_t offset;
  std::size_t available;
};

FilePlace file_place(const PeHeaders& headers, ByteView image, std::uint64_t rva, const char* what) {
  if (rva < headers.size_of_headers && rva < image.size) return {static_cast<std::size_t>(rva), image.size - rva};
  for (const PeSection& section : headers.sections) {
    if (rva < section.virtual_address || rva - section.virtual_address >= section.raw_size) continue;
    const std::uint64_t into = rva - section.virtual_address;
    return {static_cast<std::size_t>(section.raw_offset + into), static_cast<std::size_t>(section.raw_size - into)};
  }
  damaged(what);
}

std::string name_at(const PeHeaders& headers, ByteView image, std::uint64_t rva) {
  const FilePlace place = file_place(headers, image, rva, "name of an imported DLL");
  const char* text = reinterpret_cast<const char*>(image.data + place.offset);
  const std::size_t length = strnlen(text, place.available);
  if (length == place.available) damaged("name of an imported DLL");
  return std::string(text, length);
}

// The names of the table of `entry_size`-byte entries at data directory `directory`, each name's
// address read by `name_rva`; empty when the image has no such table.
template <typename NameRva>
std::vector<std::string> table_names(const PeHeaders& headers, ByteView image, std::size_t directory,
                                     std::size_t entry_size, const char* what, NameRva name_rva) {
  std::vector<std::string> names;
  if (directory >= headers.data_directories.size() || headers.data_directories[directory].rva == 0) return names;
  for (std::uint64_t rva = headers.data_directories[directory].rva;; rva += entry_size) {
    const FilePlace place = file_place(headers, image, rva, what);
    if (place.available < entry_size) damaged(what);
    const std::uint64_t name = name_rva(image.data + place.offset);
    if (name == 0) return names;
    names.push_back(name_at(headers, image, name));
  }
}

}  // namespace

PeImports read_pe_imports(ByteView image) {
  const PeHeaders headers = parse_pe_headers(image);
  PeImports imports;
  imports.modules = table_names(headers, image, import_directory, import_entry_size, "import table",
                                [](const unsigned char* entry) { return load_little_endian(entry + import_name, 4); });
  imports.delay_loaded =
      table_names(headers, image, delay_import_directory, delay_entry_size, "delay-load table",
                  [](const unsigned char* entry) { return load_little_endian(entry + delay_name, 4); });
  return imports;
}

}  // namespace onefile
