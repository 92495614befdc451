// A main module read from its bytes: a DLL, or a program (a Windows executable, which the
// launcher starts as its child), with what a launcher takes over from a program: its subsystem,
// its icons, its version information and the execution level its manifest asks for. Pure
// functions over bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "image/manifest.h"
#include "image/resource_section.h"
#include "image/version_resource.h"

namespace onefile {

struct ProgramImage {
  std::uint16_t subsystem;  // pe::subsystem_gui or pe::subsystem_console
  // Its icons as program_icon_resources gives them: empty when it has none.
  std::vector<Resource> icons;
  // Its version information (resource 16), when it has one.
  std::optional<ProgramVersion> version;
  // What its manifest (resource 24, id 1) asks for: as_invoker without one.
  ExecutionLevel execution_level;
};

// Whether `module` is a program: a Windows image ("MZ", then "PE\0\0" where the DOS header
// points) whose file header does not mark it a DLL. Anything else, a DLL or no Windows image at
// all, is the launcher's to load as a DLL, as every main module was before programs.
bool is_program(ByteView module);

// The program in `module` (is_program holds). Throws OnefileError, one line naming `what`,
// when it is a 32-bit program, one for another processor than x64, or neither a GUI nor a
// console program: the launcher starts none of these. A resource section that cannot be read
// gives no icons, version information or manifest: Windows runs a program whatever its
// resources.
ProgramImage read_program_image(ByteView module, const std::string& what);

}  // namespace onefile
