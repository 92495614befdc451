// The headers and section table of a 64-bit Windows image (PE32+), read from a byte buffer; and
// the image checksum. Pure functions over bytes: the image writer reads its template with them,
// and list, extract, verify and the tests read built images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_view.h"

namespace onefile {

// Offsets of the fields this tool reads or writes: from the start of the file for the DOS
// header, of the COFF file header, of the optional header, or of a section table entry.
namespace pe {
inline constexpr std::size_t dos_new_header_offset = 0x3C;     // 4 bytes: where "PE\0\0" lies
inline constexpr std::size_t signature_size = 4;
inline constexpr std::size_t file_header_size = 20;
inline constexpr std::size_t machine = 0;                      // 2
inline constexpr std::size_t number_of_sections = 2;           // 2
inline constexpr std::size_t time_date_stamp = 4;              // 4
inline constexpr std::size_t pointer_to_symbol_table = 8;      // 4
inline constexpr std::size_t size_of_optional_header = 16;     // 2
inline constexpr std::size_t characteristics = 18;             // 2
// Optional header (PE32+).
inline constexpr std::size_t magic = 0;                        // 2
inline constexpr std::size_t size_of_initialized_data = 8;     // 4
inline constexpr std::size_t section_alignment = 32;           // 4
inline constexpr std::size_t file_alignment = 36;              // 4
inline constexpr std::size_t size_of_image = 56;               // 4
inline constexpr std::size_t size_of_headers = 60;             // 4
inline constexpr std::size_t checksum = 64;                    // 4
inline constexpr std::size_t subsystem = 68;                   // 2
inline constexpr std::size_t number_of_rva_and_sizes = 108;    // 4
inline constexpr std::size_t data_directories = 112;           // 8 each: RVA, size
inline constexpr std::size_t data_directory_size = 8;
// Section table entries.
inline constexpr std::size_t section_header_size = 40;
inline constexpr std::size_t section_name_size = 8;
inline constexpr std::size_t virtual_size = 8;                 // 4
inline constexpr std::size_t virtual_address = 12;             // 4
inline constexpr std::size_t size_of_raw_data = 16;            // 4
inline constexpr std::size_t pointer_to_raw_data = 20;         // 4
inline constexpr std::size_t section_characteristics = 36;     // 4

inline constexpr std::uint16_t machine_amd64 = 0x8664;
inline constexpr std::uint16_t magic_pe32 = 0x10B;  // a 32-bit image's optional header
inline constexpr std::uint16_t magic_pe32_plus = 0x20B;
inline constexpr std::uint16_t file_dll = 0x2000;   // the file header's mark of a DLL
inline constexpr std::uint16_t subsystem_gui = 2;
inline constexpr std::uint16_t subsystem_console = 3;
inline constexpr std::uint32_t section_initialized_data = 0x40;

// Data directory indices.
inline constexpr std::size_t resource_directory = 2;
inline constexpr std::size_t certificate_directory = 4;
inline constexpr std::size_t base_relocation_directory = 5;
}  // namespace pe

struct PeSection {
  std::string name;  // at most 8 characters
  std::uint32_t virtual_size;
  std::uint32_t virtual_address;
  std::uint32_t raw_size;
  std::uint32_t raw_offset;
  std::uint32_t characteristics;
  std::size_t header_offset;  // of its entry in the section table, from the start of the file
};

struct DataDirectory {
  std::uint32_t rva;
  std::uint32_t size;
};

struct PeHeaders {
  std::size_t file_header_offset;      // of the COFF file header, right after "PE\0\0"
  std::size_t optional_header_offset;
  std::size_t section_table_offset;
  std::uint16_t subsystem;
  std::uint32_t section_alignment;
  std::uint32_t file_alignment;
  std::uint32_t size_of_headers;
  std::vector<DataDirectory> data_directories;
  std::vector<PeSection> sections;  // in table order, which is address order
};

// Reads the headers of the 64-bit x64 image in `image`. Throws OnefileError naming the first
// thing that makes it no such image: no "MZ" or "PE\0\0" signature, another machine or optional
// header kind, alignments that are not powers of two, headers or a section's raw data outside
// the file, or sections that are out of address order.
PeHeaders parse_pe_headers(ByteView image);

// Whether `image` begins like a Windows image ("MZ"); says nothing about the rest.
bool looks_like_pe_image(ByteView image);

// The section named `name`, or null.
const PeSection* find_section(const PeHeaders& headers, std::string_view name);

// The raw data of `section` in `image` (checked to lie inside by parse_pe_headers).
ByteView section_data(ByteView image, const PeSection& section);

// The image checksum of `image`, whose 4-byte checksum field lies at `checksum_offset` and
// counts as zero: the 16-bit one's-complement-style sum with carries folded back, plus the
// file's length, as the Windows loader verifies it for drivers and signing tools check it.
std::uint32_t pe_checksum(ByteView image, std::size_t checksum_offset);

// `value` rounded up to a multiple of `alignment`, a power of two.
constexpr std::uint64_t align_up(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace onefile
