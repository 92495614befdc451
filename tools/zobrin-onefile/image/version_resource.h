// The version information resource (VS_VERSIONINFO) of a launcher image: the fixed part with the
// file and product version numbers, one string table (language neutral, UTF-16) and the
// translation it names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_view.h"

namespace onefile {

struct VersionInformation {
  std::array<std::uint16_t, 4> numbers;  // A.B.C.D: both the file and the product version
  std::u16string company;                // CompanyName
  std::u16string product;                // ProductName
  std::u16string description;            // FileDescription
  std::u16string version;                // FileVersion and ProductVersion
  std::u16string file_name;              // OriginalFilename (with ".exe") and InternalName (without)
};

// The resource's bytes, laid out as the resource compiler lays out the equivalent VERSIONINFO
// statement: FILEFLAGSMASK 0x3F, FILEFLAGS 0, FILEOS VOS__WINDOWS32, FILETYPE VFT_APP, a block
// "StringFileInfo" holding the table "000004B0" with CompanyName, ProductName, FileDescription,
// ProductVersion, FileVersion, OriginalFilename and InternalName in this order, and a block
// "VarFileInfo" whose Translation is 0x0000, 0x04B0. Texts are written as they are. Throws
// OnefileError when the texts make the whole longer than its 16-bit length field can say.
std::vector<unsigned char> version_resource(const VersionInformation& information);

// What a program's version information says that a launcher takes over: the fixed part's file
// version, and from its first string table CompanyName, ProductName and FileDescription (each
// cut at its first 0x0000 unit; empty when missing).
struct ProgramVersion {
  std::optional<std::array<std::uint16_t, 4>> numbers;  // none without a fixed part
  std::u16string company;
  std::u16string product;
  std::u16string description;
};

// Reads `resource`, a VS_VERSIONINFO of any program (its nodes laid out as version_resource lays
// them out, texts in any table). Nodes that run past their parent or the resource end the
// reading where they start: what was read before them stays.
ProgramVersion read_program_version(ByteView resource);

}  // namespace onefile
