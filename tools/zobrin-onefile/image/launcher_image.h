// Launcher images written from a launcher template, and their payload section read back.
//
// A template is a launcher linked with an unwritten payload section named .onefile, followed
// only by its resources (.rsrc, holding its manifest) and base relocations (.reloc). An image
// is the template with that section written and grown, a fresh resource section, and the
// relocations moved after them unchanged: every section that code refers to stays where the
// linker put it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/byte_view.h"
#include "image/pe_image.h"
#include "image/resource_section.h"

namespace onefile {

inline constexpr char resource_section_name[] = ".rsrc";
inline constexpr char relocation_section_name[] = ".reloc";

struct ImageContent {
  ByteView payload_section;         // as write_payload_section makes it
  std::vector<Resource> resources;  // besides the manifest
  std::uint32_t time_stamp;         // for the file header
  // The manifest in place of the template's; the template's own when not set.
  std::optional<std::vector<unsigned char>> manifest = std::nullopt;
};

// The image written from `launcher_template` with `content`:
//   - everything before the payload section byte for byte as in the template;
//   - the payload section (same address) holding content.payload_section, its raw size rounded
//     up to the file alignment;
//   - then a fresh resource section holding the manifest (type 24, id 1: content.manifest, else
//     the template's) and content.resources, and the template's base relocations unchanged, each at the next
//     section-aligned address and file-aligned offset;
//   - the header fields that change with them: the three sections' entries, SizeOfImage,
//     SizeOfInitializedData, the resource and base relocation directories, TimeDateStamp, and
//     last the checksum.
// The same inputs give the same bytes. Throws OnefileError when the template is not one (see
// check_launcher_template), or when the image would exceed 4 GiB.
std::vector<unsigned char> write_launcher_image(ByteView launcher_template, const ImageContent& content);

// Throws OnefileError when `launcher_template` is no template: not a 64-bit image, its last
// sections not .onefile, .rsrc and .reloc, a payload section that is not an unwritten one, a
// base relocation directory elsewhere than .reloc, a signature, a symbol table, data after its
// last section, another data directory that reaches the payload section, or no manifest.
void check_launcher_template(ByteView launcher_template);

// The manifest that `launcher_template` carries (checked as write_launcher_image checks it).
std::vector<unsigned char> template_manifest(ByteView launcher_template);

// The payload section of `image` (its .onefile section, as far as both its virtual and its raw
// size reach). Throws OnefileError when `image` is not a 64-bit image or has no such section.
ByteView payload_section_of(ByteView image);

}  // namespace onefile
