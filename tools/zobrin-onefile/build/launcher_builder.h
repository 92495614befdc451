// `zobrin-onefile build`: one launcher executable from an application directory. The directory
// is packed into attached data, which goes with the build's configuration into the payload
// section of an image written from a launcher template, next to fresh version information and
// icons (image/). Nothing but this program runs.
#pragma once

#include <cstdint>
#include <string>

#include "build/launcher_kit.h"
#include "files/attached_data_writer.h"

namespace onefile {

// The texts must pass setting_text_fault (build/settings_checks.h); the command line refuses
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
  bool console = false;            // the kit's console template instead of its GUI one
  // A cached launcher (--cache): path_spec is then the parent of the cache directory, whose
  // last level the build adds (build/cache_configuration.h).
  bool cache = false;
  std::string template_file;       // a template of one's own instead of the kit's
  PackSettings pack;
  // Tests only: write a path spec that check_path_spec refuses, and take the attached data
  // from this file as it is (unread, in place of app_dir; main_module then names the entry).
  bool unchecked_path_spec = false;
  std::string unchecked_attached_data;
};

// Refuses (OnefileError) settings that build_launcher would refuse for their own sake: a version
// that is not four numbers, a path spec that check_path_spec refuses (check_cache_path_spec for
// a cached launcher; neither when the settings ask for an unchecked one), or a cached launcher
// from ready attached data, whose entries the build does not read.
void check_launcher_settings(const LauncherSettings& settings);

// What build_launcher wrote, for its summary.
struct BuiltLauncher {
  std::uint64_t input_bytes;  // the application's files (or the unread attached data) taken in
  std::uint64_t image_bytes;  // the written executable
};

// Builds settings.output from the template (settings.template_file, else the kit's console or
// GUI template) and the icon (settings.icon, else the kit's), checking the settings first as
// check_launcher_settings does. The same inputs give the same bytes: the header's time stamp is
// zero, or SOURCE_DATE_EPOCH when that is set. Throws OnefileError on any failure, before the
// compression for bad settings, templates or icons. No partial output and no work directory are
// left behind, by a failure or by an interruption once the tool cleans up after one
// (platform/interrupt_cleanup.h).
BuiltLauncher build_launcher(const LauncherSettings& settings, const LauncherKit& kit);

}  // namespace onefile
