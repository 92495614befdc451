// `zobrin-onefile build`: one launcher executable from an application directory. The directory
// is packed into attached data, which goes with the build's configuration into the payload
// section of an image written from a launcher template (image/), next to fresh version
// information and icons (build/launcher_content.h). Nothing but this program runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "build/launcher_kit.h"
#include "build/launcher_settings.h"
#include "image/manifest.h"

namespace onefile {

// Refuses (OnefileError) settings that build_launcher would refuse for their own sake: a version
// that is not four numbers, or a path spec that check_path_spec refuses (check_cache_path_spec
// for a cached launcher).
void check_launcher_settings(const LauncherSettings& settings);

// What build_launcher wrote, for its summary.
struct BuiltLauncher {
  std::uint64_t input_bytes;  // the application's files taken in
  std::uint64_t image_bytes;  // the written executable
  bool main_is_program;       // the main module is a program (an EXE), started as the child
  // The elevation that the launcher's manifest asks for because the program's manifest asks
  // for it (a child that needs elevation cannot be started by a parent without it); as_invoker
  // when the launcher took none from the program.
  ExecutionLevel elevation_from_program;
  // What the launcher's loader would miss (dependency_problems), one line each, for warnings.
  std::vector<std::string> dependency_problems;
};

// Builds settings.output from the template (settings.template_file, else the kit's console or
// GUI template) and the icon (settings.icon, else the kit's), with the splash picture and the
// manifest (its own, or the template's with the build's choices) when the settings name them,
// checking the settings first as check_launcher_settings does. A main module that is a program
// (image/program_image.h; one the launcher cannot start is refused) lends what the settings
// leave open (program_settings): the template's subsystem, the version information, the
// execution level and, without settings.icon, its icons. The same inputs give the same bytes: the header's time stamp is
// zero, or SOURCE_DATE_EPOCH when that is set. Throws OnefileError on any failure, before the
// compression for bad settings, templates, icons, splash pictures or manifests, and, with
// settings.strict_dependencies, for an application whose imports the launcher's loader would
// not all find (build/dependency_report.h). No partial output and no work directory are
// left behind, by a failure or by an interruption once the tool cleans up after one
// (platform/interrupt_cleanup.h).
BuiltLauncher build_launcher(const LauncherSettings& settings, const LauncherKit& kit);

}  // namespace onefile
