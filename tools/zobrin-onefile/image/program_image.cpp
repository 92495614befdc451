/*
 * Tells a program from anything else and reads what the launcher takes from a program. is_program
 * and read_program_image share signature_offset, a lenient probe that returns 0 instead of
 * throwing. read_program_image first reads raw header fields so it can refuse a 32-bit or non-x64
 * program with a specific message, then runs the strict parse_pe_headers. It then takes icons,
 * version information and the manifest's execution level from the resources, and resource errors
 * only leave these empty.
 */
#include "image/program_image.h"

#include <cstring>

#include "base/onefile_error.h"
#include "image/icon_resources.h"
#include "image/pe_image.h"
#include "onefile_format.h"

namespace onefile {
using onefile_format::load_little_endian;
namespace {

// The resource id of the manifest that the loader reads for a program.
constexpr std::uint16_t program_manifest_id = 1;

// Where "PE\0\0" lies in `module`, or 0 when it is no Windows image.
std::size_t signature_offset(ByteView module) {
  // 4 + 20 + 2 = 26 bytes: the signature, the file header and the optional header's magic. The raw
  // reads in is_program and read_program_image stay within these bytes.
  constexpr std::size_t headers_read = pe::signature_size + pe::file_header_size + 2;  // up to the magic
  // The 4-byte pointer at 0x3C requires a file of at least 64 bytes.
  if (!looks_like_pe_image(module) || module.size < pe::dos_new_header_offset + 4) return 0;
  const auto offset = static_cast<std::size_t>(load_little_endian(module.data + pe::dos_new_header_offset, 4));
  // An offset of 0 is refused, since 0 is also the "no image" result. The subtraction form avoids
  // overflow.
  if (offset == 0 || offset > module.size || module.size - offset < headers_read) return 0;
  return std::memcmp(module.data + offset, "PE\0\0", pe::signature_size) == 0 ? offset : 0;
}

// The resources of the image whose headers are `headers`, or none when they cannot be read.
std::vector<Resource> resources_of(ByteView module, const PeHeaders& headers) {
  // An image whose directory table stops before the resource entry has no resources.
  if (headers.data_directories.size() <= pe::resource_directory) return {};
  const DataDirectory directory = headers.data_directories[pe::resource_directory];
  for (const PeSection& section : headers.sections) {
    // Finds the section whose raw data holds the directory's RVA.
    if (directory.rva < section.virtual_address || directory.rva - section.virtual_address >= section.raw_size)
      continue;
    const std::size_t into = directory.rva - section.virtual_address;
    try {
      // The slice starts at the directory, and directory.rva serves as its RVA, so data RVAs map
      // into this slice. The program reader passes over named types and reads other names as
      // number 0.
      return read_program_resources(section_data(module, section).slice(into, section.raw_size - into), directory.rva);
    } catch (const OnefileError&) {
      // A damaged resource tree only drops icons, version and manifest; the program is still
      // accepted.
      return {};
    }
  }
  return {};
}

// A machine field in the form the PE documentation lists it ("0xAA64").
std::string machine_text(std::uint64_t machine) {
  // Always four digits. For example 0xAA64 gives "0xAA64", and 0x14C gives "0x014C".
  constexpr char digits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) text += digits[(machine >> shift) & 0xF];
  return text;
}

}  // namespace

bool is_program(ByteView module) {
  const std::size_t signature = signature_offset(module);
  if (signature == 0) return false;
  const std::size_t file_header = signature + pe::signature_size;
  // The characteristics field lies at bytes 22–23 after the signature, inside the 26 bytes
  // signature_offset checked.
  return (load_little_endian(module.data + file_header + pe::characteristics, 2) & pe::file_dll) == 0;
}

ProgramImage read_program_image(ByteView module, const std::string& what) {
  // Given that is_program holds, signature_offset yields the same nonzero offset with 26 bytes
  // after it, so these raw reads stay inside the module.
  const std::size_t file_header = signature_offset(module) + pe::signature_size;
  const std::uint64_t machine = load_little_endian(module.data + file_header + pe::machine, 2);
  const std::uint64_t magic = load_little_endian(module.data + file_header + pe::file_header_size + pe::magic, 2);
  const std::string refused = what + " is ";
  const std::string only = ": the launcher starts 64-bit x64 programs only";
  // The magic is checked before the machine and before parse_pe_headers, so a 32-bit program gets
  // this message rather than a generic one.
  if (magic == pe::magic_pe32) throw OnefileError(refused + "a 32-bit Windows program" + only);
  if (machine != pe::machine_amd64)
    throw OnefileError(refused + "a Windows program for another processor (machine " + machine_text(machine) + ")" +
                       only);
  PeHeaders headers;
  try {
    headers = parse_pe_headers(module);
  } catch (const OnefileError& error) {
    // Prefixes the parser's reason with `what` to keep one line naming the module.
    throw OnefileError(refused + error.what());
  }
  if (headers.subsystem != pe::subsystem_gui && headers.subsystem != pe::subsystem_console)
    throw OnefileError(refused + "neither a GUI nor a console program (subsystem " +
                       std::to_string(headers.subsystem) + "): the launcher starts these only");
  // These defaults stay when the resources are missing or unreadable.
  ProgramImage program{headers.subsystem, {}, std::nullopt, ExecutionLevel::as_invoker};
  const std::vector<Resource> resources = resources_of(module, headers);
  program.icons = program_icon_resources(resources);
  for (const Resource& resource : resources) {
    // Only the first version resource is kept.
    if (resource.type == resource_type::version && !program.version) program.version = read_program_version(resource.data);
    // Only manifest id 1 counts. If several languages have one, the last in resource order wins.
    if (resource.type == resource_type::manifest && resource.id == program_manifest_id)
      program.execution_level = requested_execution_level(resource.data);
  }
  return program;
}

}  // namespace onefile
