/*
 * Reads the headers of a 64-bit x64 Windows image and computes its image checksum.
 * parse_pe_headers checks the signatures, machine, optional header kind and alignments, then reads
 * the data directories and the section table. Every read goes through field, which refuses the
 * image instead of reading past its end. read_section also refuses raw data outside the file, and
 * section_data relies on that check. find_section and section_data work on the PeHeaders that
 * parse_pe_headers returns.
 */
#include "image/pe_image.h"

#include <algorithm>
#include <cstring>

#include "base/onefile_error.h"
#include "onefile_format.h"

namespace onefile {
using onefile_format::load_little_endian;
namespace {

constexpr unsigned char dos_signature[] = {'M', 'Z'};
constexpr unsigned char pe_signature[] = {'P', 'E', 0, 0};

[[noreturn]] void refuse(const std::string& why) { throw OnefileError("not a 64-bit Windows image: " + why); }

// `length` bytes at `offset` of `image`, little-endian; refuses the image when they lie outside.
std::uint64_t field(ByteView image, std::size_t offset, std::size_t length) {
  // The check uses two comparisons so that offset + length cannot wrap. For example, with size
  // 100, offset 98 and length 4, 4 > 2 and the image is refused.
  if (offset > image.size || length > image.size - offset) refuse("its headers run past the end of the file");
  return load_little_endian(image.data + offset, length);
}

// value & (value - 1) clears the lowest set bit, so only a single set bit gives 0. For example
// 0x200 & 0x1FF = 0. Zero is excluded explicitly.
bool is_power_of_two(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

PeSection read_section(ByteView image, std::size_t at) {
  PeSection section;
  // Only bounds-checks the whole 40-byte entry and discards the value, so the raw name pointer
  // below stays inside the image.
  field(image, at, pe::section_header_size);
  const char* name = reinterpret_cast<const char*>(image.data + at);
  // strnlen caps the length at 8, because a name of exactly 8 characters has no terminator.
  section.name.assign(name, strnlen(name, pe::section_name_size));
  section.virtual_size = static_cast<std::uint32_t>(field(image, at + pe::virtual_size, 4));
  section.virtual_address = static_cast<std::uint32_t>(field(image, at + pe::virtual_address, 4));
  section.raw_size = static_cast<std::uint32_t>(field(image, at + pe::size_of_raw_data, 4));
  section.raw_offset = static_cast<std::uint32_t>(field(image, at + pe::pointer_to_raw_data, 4));
  section.characteristics = static_cast<std::uint32_t>(field(image, at + pe::section_characteristics, 4));
  section.header_offset = at;
  // A section with no raw data has no file bytes, so its offset is not checked. The subtraction
  // form avoids overflow.
  if (section.raw_size != 0 &&
      (section.raw_offset > image.size || section.raw_size > image.size - section.raw_offset))
    refuse("the raw data of section " + section.name + " lies outside the file");
  return section;
}

}  // namespace

bool looks_like_pe_image(ByteView image) {
  // Looks at the first two bytes only.
  return image.size >= sizeof dos_signature && std::memcmp(image.data, dos_signature, sizeof dos_signature) == 0;
}

PeHeaders parse_pe_headers(ByteView image) {
  if (!looks_like_pe_image(image)) refuse("no MZ signature");
  const auto signature_offset = static_cast<std::size_t>(field(image, pe::dos_new_header_offset, 4));
  // Bounds-checks the 4 signature bytes before memcmp reads them directly.
  field(image, signature_offset, pe::signature_size);
  if (std::memcmp(image.data + signature_offset, pe_signature, sizeof pe_signature) != 0)
    refuse("no PE signature");

  PeHeaders headers;
  headers.file_header_offset = signature_offset + pe::signature_size;
  headers.optional_header_offset = headers.file_header_offset + pe::file_header_size;
  const std::size_t file_header = headers.file_header_offset;
  const std::size_t optional = headers.optional_header_offset;
  // Machine and magic are read through field, so a file cut short inside these headers is refused
  // rather than read past.
  if (field(image, file_header + pe::machine, 2) != pe::machine_amd64) refuse("not made for x64");
  if (field(image, optional + pe::magic, 2) != pe::magic_pe32_plus) refuse("no PE32+ optional header");
  headers.subsystem = static_cast<std::uint16_t>(field(image, optional + pe::subsystem, 2));
  headers.section_alignment = static_cast<std::uint32_t>(field(image, optional + pe::section_alignment, 4));
  headers.file_alignment = static_cast<std::uint32_t>(field(image, optional + pe::file_alignment, 4));
  headers.size_of_headers = static_cast<std::uint32_t>(field(image, optional + pe::size_of_headers, 4));
  // Checked here because align_up's mask arithmetic is correct only for powers of two.
  if (!is_power_of_two(headers.section_alignment) || !is_power_of_two(headers.file_alignment))
    refuse("its alignments are not powers of two");

  const auto directory_count = field(image, optional + pe::number_of_rva_and_sizes, 4);
  const auto optional_size = static_cast<std::size_t>(field(image, file_header + pe::size_of_optional_header, 2));
  // The directories must fit inside the declared optional header. For example, 16 directories need
  // 112 + 16 × 8 = 240 bytes.
  if (pe::data_directories + directory_count * pe::data_directory_size > optional_size)
    refuse("its data directories do not fit its optional header");
  for (std::size_t i = 0; i < directory_count; ++i) {
    const std::size_t at = optional + pe::data_directories + i * pe::data_directory_size;
    headers.data_directories.push_back(
        {static_cast<std::uint32_t>(field(image, at, 4)), static_cast<std::uint32_t>(field(image, at + 4, 4))});
  }

  // The table follows the optional header's declared size, not a fixed size.
  headers.section_table_offset = optional + optional_size;
  const auto section_count = static_cast<std::size_t>(field(image, file_header + pe::number_of_sections, 2));
  for (std::size_t i = 0; i < section_count; ++i) {
    headers.sections.push_back(read_section(image, headers.section_table_offset + i * pe::section_header_size));
    if (i > 0) {
      const PeSection& before = headers.sections[i - 1];
      // Computed in 64 bits so that address + size cannot wrap. For example, a section at 0x1000
      // of size 0x2000 followed by one at 0x2800 is refused.
      if (headers.sections[i].virtual_address < std::uint64_t{before.virtual_address} + before.virtual_size)
        refuse("section " + headers.sections[i].name + " does not follow " + before.name + " in memory");
    }
  }
  return headers;
}

const PeSection* find_section(const PeHeaders& headers, std::string_view name) {
  const auto found = std::find_if(headers.sections.begin(), headers.sections.end(),
                                  [name](const PeSection& section) { return section.name == name; });
  // Points into headers.sections, so it is valid only while those headers live unchanged.
  return found == headers.sections.end() ? nullptr : &*found;
}

ByteView section_data(ByteView image, const PeSection& section) {
  return image.slice(section.raw_offset, section.raw_size);
}

// Sums 16-bit little-endian words. The loop steps by 2, so the field's bytes are skipped at even
// positions, and an odd final byte gets a zero high byte. Carries are folded after each word so
// the sum stays small. For example, FF FF 02 00 gives 0xFFFF, then 0x10001, which folds to 2;
// adding the length 4 gives 6.
std::uint32_t pe_checksum(ByteView image, std::size_t checksum_offset) {
  std::uint64_t sum = 0;
  for (std::size_t at = 0; at < image.size; at += 2) {
    if (at >= checksum_offset && at < checksum_offset + 4) continue;
    const std::uint64_t low = image.data[at];
    const std::uint64_t high = at + 1 < image.size ? image.data[at + 1] : 0;
    sum += low | high << 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + image.size);
}

}  // namespace onefile
