// The installed launcher kit that `build` links against, found relative to the tool itself:
//
//   PREFIX/bin/zobrin-onefile
//   PREFIX/lib/zobrin-onefile/      launcher library, zstd decoder, entry object
//   PREFIX/share/zobrin-onefile/    manifest, icon, templates, link options
//   PREFIX/include/zobrin-onefile/  driver/build_config.h
#pragma once

#include <string>

namespace onefile {

struct LauncherKit {
  std::string launcher_library;
  std::string zstd_library;
  std::string entry_object;
  std::string include_dir;
  std::string manifest;
  std::string default_icon;
  std::string resource_template;      // launcher.rc.in
  std::string build_config_template;  // build_config.cpp.in
  std::string attached_data_template; // attached_data.S.in
  std::string link_options;           // image_link_options.txt
};

// The kit of the installation this program belongs to. Throws OnefileError naming the first
// file that is missing (when the tool runs from a build tree rather than an installation).
LauncherKit find_launcher_kit();

// The kit below `prefix`, without checking that its files exist.
LauncherKit launcher_kit_at(const std::string& prefix);

}  // namespace onefile
