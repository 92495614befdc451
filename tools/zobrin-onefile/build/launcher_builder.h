// `zobrin-onefile build`: one launcher executable from an application directory. The directory
// is packed into attached data, the image's sources are generated from the kit's templates, and
// the cross toolchain compiles them and links them with the launcher library.
#pragma once

#include <string>

#include "build/launcher_kit.h"
#include "format/attached_data_writer.h"

namespace onefile {

// The texts must pass source_text_fault (build/generated_sources.h); the command line refuses
// those that do not.
struct LauncherSettings {
  std::string app_dir;
  std::string main_module;  // relative to app_dir
  std::string output;       // the .exe to write
  std::string company = "Zobrin";
  std::string product;      // default: the output's file name without .exe
  std::string description;  // default: the product
  std::string version = "1.0.2.0";
  std::string icon;         // .ico file; default: the kit's
  std::string path_spec = "{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";
  PackSettings pack;
};

// Refuses (OnefileError) settings that build_launcher would refuse for their own sake: a version
// that is not four numbers, or a path spec that check_path_spec refuses.
void check_launcher_settings(const LauncherSettings& settings);

// Builds settings.output, checking the settings first as check_launcher_settings does. The
// same inputs give the same bytes: the link writes no time stamp, unless SOURCE_DATE_EPOCH is
// set, whose time it writes instead. Throws OnefileError on any failure. No partial output and
// no work directory are left behind, by a failure or by a termination signal whose handler
// calls clean_up_on_signal (format/interrupt_cleanup.h).
void build_launcher(const LauncherSettings& settings, const LauncherKit& kit);

}  // namespace onefile
