/*
 * Checks launcher templates and writes launcher images from them. read_template parses the
 * headers, checks the last three sections through template_tail and takes out the manifest;
 * checking, reading the manifest and writing all go through it, so they share one set of rules.
 * write_launcher_image keeps the template's bytes up to the payload section, lays out the payload,
 * a freshly built resource section and the unchanged relocations one after another as
 * PlacedSection records, copies them in, and patches the header fields and checksum that depend on
 * their places and sizes.
 */
#include "image/launcher_image.h"

#include <algorithm>

#include "base/onefile_error.h"
#include "onefile_format.h"
#include "payload_section.h"

namespace onefile {
using onefile_format::load_little_endian;
using onefile_format::store_little_endian;
namespace {

[[noreturn]] void not_a_template(const std::string& why) {
  throw OnefileError("not a launcher template: " + why);
}

// The template's three last sections, checked.
struct TemplateTail {
  PeSection payload;
  PeSection resources;
  PeSection relocations;
};

// Returns copies of the last three section records once every rule holds; each unmet rule throws
// at once, so only the first one met is reported.
TemplateTail template_tail(ByteView image, const PeHeaders& headers) {
  const std::vector<PeSection>& sections = headers.sections;
  const std::size_t count = sections.size();
  if (count < 3 || sections[count - 3].name != onefile_format::payload_section_name ||
      sections[count - 2].name != resource_section_name || sections[count - 1].name != relocation_section_name)
    not_a_template("its last sections are not .onefile, .rsrc and .reloc");
  const TemplateTail tail{sections[count - 3], sections[count - 2], sections[count - 1]};
  if (headers.data_directories.size() <= pe::base_relocation_directory ||
      headers.data_directories[pe::base_relocation_directory].rva != tail.relocations.virtual_address)
    not_a_template("its base relocation directory is not its .reloc section");

  // Only the parse result matters; the parsed contents are discarded.
  onefile_format::payload_section unused;
  const ByteView payload = payload_section_of(image);
  if (onefile_format::parse_payload_section(payload.data, payload.size, unused) !=
      onefile_format::payload_section_fault::never_written)
    not_a_template("its payload section is not an unwritten one (a built launcher?)");

  const std::size_t file_header = headers.file_header_offset;
  if (load_little_endian(image.data + file_header + pe::pointer_to_symbol_table, 4) != 0)
    not_a_template("it carries a symbol table");
  // The relocation section must end the file, because writing rebuilds everything from the payload
  // section on and would drop any bytes after it.
  if (std::uint64_t{tail.relocations.raw_offset} + tail.relocations.raw_size != image.size)
    not_a_template("data follows its last section");
  for (std::size_t i = 0; i < headers.data_directories.size(); ++i) {
    const DataDirectory& directory = headers.data_directories[i];
    // The resource and relocation directories are rewritten for the moved sections, and empty
    // directories point nowhere, so only the rest are checked.
    if (i == pe::resource_directory || i == pe::base_relocation_directory || directory.size == 0) continue;
    if (i == pe::certificate_directory) not_a_template("it is signed");
    // Every other directory must end at or before the payload's address, because the sections from
    // the payload on change size and place.
    if (std::uint64_t{directory.rva} + directory.size > tail.payload.virtual_address)
      not_a_template("data directory " + std::to_string(i) + " lies after the payload section");
  }
  return tail;
}

// Only bytes both present in the file and inside the virtual size: raw padding past the virtual
// size is left out, and a virtual tail past the raw data has no bytes to take.
ByteView virtual_part(ByteView image, const PeSection& section) {
  return section_data(image, section).slice(0, std::min(section.virtual_size, section.raw_size));
}

// The template's headers, its three last sections and its manifest, checked.
struct LauncherTemplate {
  PeHeaders headers;
  TemplateTail tail;
  Resource manifest;
};

LauncherTemplate read_template(ByteView image) {
  LauncherTemplate parts{parse_pe_headers(image), {}, {}};
  parts.tail = template_tail(image, parts.headers);
  const std::vector<Resource> resources =
      read_resource_section(virtual_part(image, parts.tail.resources), parts.tail.resources.virtual_address);
  const Resource* manifest = find_resource(resources, resource_type::manifest, 1);
  if (manifest == nullptr) not_a_template("it carries no manifest");
  parts.manifest = *manifest;
  return parts;
}

// One section of the written image: where it goes and what it holds.
struct PlacedSection {
  const PeSection* in_template;
  ByteView content;
  std::uint32_t virtual_address;
  std::uint32_t raw_offset;
  std::uint32_t raw_size;
};

// Every header field written here is 32 bits wide; a larger value throws instead of being cut.
std::uint32_t to_field(std::uint64_t value) {
  if (value > UINT32_MAX) throw OnefileError("the launcher image would exceed 4 GiB");
  return static_cast<std::uint32_t>(value);
}

}  // namespace

ByteView payload_section_of(ByteView image) {
  const PeHeaders headers = parse_pe_headers(image);
  const PeSection* section = find_section(headers, onefile_format::payload_section_name);
  if (section == nullptr) throw OnefileError("a Windows image without a payload section (.onefile)");
  return virtual_part(image, *section);
}

void check_launcher_template(ByteView launcher_template) { read_template(launcher_template); }

std::vector<unsigned char> template_manifest(ByteView launcher_template) {
  return read_template(launcher_template).manifest.data;
}

std::vector<unsigned char> write_launcher_image(ByteView launcher_template, const ImageContent& content) {
  const LauncherTemplate parts = read_template(launcher_template);
  const PeHeaders& headers = parts.headers;
  const TemplateTail& tail = parts.tail;
  const std::uint64_t section_alignment = headers.section_alignment;
  const std::uint64_t file_alignment = headers.file_alignment;

  std::vector<Resource> resources = content.resources;
  // The manifest goes after content.resources; a replacement takes only its bytes, keeping the
  // template manifest's type, id and language.
  resources.push_back(parts.manifest);
  if (content.manifest) resources.back().data = *content.manifest;

  // The payload section keeps its address and offset; the other two follow it.
  const PlacedSection payload{&tail.payload, content.payload_section, tail.payload.virtual_address,
                        tail.payload.raw_offset, to_field(align_up(content.payload_section.size, file_alignment))};
  // With 4 KiB section and 512-byte file alignment, a payload at 0x5000 holding 5000 bytes takes
  // 5120 raw bytes, and resources start at 0x5000 + 0x1388 = 0x6388, rounded up to 0x7000.
  const std::uint32_t resource_address =
      to_field(align_up(std::uint64_t{payload.virtual_address} + payload.content.size, section_alignment));
  // Built for its final address, which depends only on the payload's size, so it can be laid out
  // before its bytes exist.
  const std::vector<unsigned char> resource_bytes = write_resource_section(resources, resource_address);
  const PlacedSection resource{&tail.resources, resource_bytes, resource_address,
                         to_field(std::uint64_t{payload.raw_offset} + payload.raw_size),
                         to_field(align_up(resource_bytes.size(), file_alignment))};
  // The relocations are copied unchanged; only their address and offset move.
  const ByteView relocation_bytes = virtual_part(launcher_template, tail.relocations);
  const PlacedSection relocation{
      &tail.relocations, relocation_bytes,
      to_field(align_up(std::uint64_t{resource.virtual_address} + resource.content.size, section_alignment)),
      to_field(std::uint64_t{resource.raw_offset} + resource.raw_size),
      to_field(align_up(relocation_bytes.size, file_alignment))};
  const PlacedSection* placed[] = {&payload, &resource, &relocation};

  // Takes the headers and every section before the payload byte for byte; resize then zero-fills
  // up to the relocation section's end, which also supplies the padding between sections.
  std::vector<unsigned char> image(launcher_template.data, launcher_template.data + tail.payload.raw_offset);
  image.resize(std::uint64_t{relocation.raw_offset} + relocation.raw_size, 0);
  unsigned char* const out = image.data();
  unsigned char* const optional = out + headers.optional_header_offset;
  // Starts from the template's sum and swaps each moved section's old raw size for its new one,
  // only for sections flagged as initialized data.
  std::uint64_t initialized_data = load_little_endian(optional + pe::size_of_initialized_data, 4);
  for (const PlacedSection* section : placed) {
    std::copy(section->content.data, section->content.data + section->content.size, out + section->raw_offset);
    unsigned char* entry = out + section->in_template->header_offset;
    // The virtual size is the unrounded content size, while the raw size stays rounded to the file
    // alignment.
    store_little_endian(section->content.size, entry + pe::virtual_size, 4);
    store_little_endian(section->virtual_address, entry + pe::virtual_address, 4);
    store_little_endian(section->raw_size, entry + pe::size_of_raw_data, 4);
    store_little_endian(section->raw_offset, entry + pe::pointer_to_raw_data, 4);
    if (section->in_template->characteristics & pe::section_initialized_data)
      initialized_data = initialized_data - section->in_template->raw_size + section->raw_size;
  }

  store_little_endian(content.time_stamp, out + headers.file_header_offset + pe::time_date_stamp, 4);
  store_little_endian(to_field(initialized_data), optional + pe::size_of_initialized_data, 4);
  // The image ends where the relocation content ends, rounded up to the section alignment.
  store_little_endian(
      to_field(align_up(std::uint64_t{relocation.virtual_address} + relocation.content.size, section_alignment)),
      optional + pe::size_of_image, 4);
  const auto set_directory = [&](std::size_t index, std::uint32_t rva, std::uint64_t size) {
    unsigned char* directory = optional + pe::data_directories + index * pe::data_directory_size;
    store_little_endian(rva, directory, 4);
    store_little_endian(size, directory + 4, 4);
  };
  set_directory(pe::resource_directory, resource.virtual_address, resource.content.size);
  // The relocation bytes are unchanged, so the directory keeps the template's size and only its
  // address moves.
  set_directory(pe::base_relocation_directory, relocation.virtual_address,
                headers.data_directories[pe::base_relocation_directory].size);
  const std::size_t checksum_offset = headers.optional_header_offset + pe::checksum;
  // Written last, after every other header field, since the checksum is computed over the finished
  // image.
  store_little_endian(pe_checksum(image, checksum_offset), out + checksum_offset, 4);
  return image;
}

}  // namespace onefile
