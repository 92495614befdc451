// What `zobrin-onefile build` is asked to make: the settings of one launcher executable.
#pragma once

#include <string>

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
};

}  // namespace onefile
