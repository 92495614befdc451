// What `zobrin-onefile build` is asked to make: the settings of one launcher executable.
#pragma once

#include <string>

#include "files/attached_data_writer.h"
#include "image/manifest.h"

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
  // A PNG file shown while the application is unpacked (--splash); none when empty.
  std::string splash;
  // Whether a GUI launcher shows a fatal message that reaches nobody in a dialog
  // (--no-error-dialog makes it false).
  bool error_dialog = true;
  // The execution level and DPI awareness set in the template's manifest (--uac-admin,
  // --dpi-aware), or a manifest file of one's own in its place (--manifest); never both.
  ManifestChoices manifest_choices;
  std::string manifest;
  // Whether an import that the launcher's loader would not find refuses the build
  // (--strict-deps) rather than being handed back for a warning.
  bool strict_dependencies = false;
  PackSettings pack;
  // Which of company, product, description and version the build was given (their options): for
  // a program main module, the program's own version information stands in for the others.
  struct Given {
    bool company = false;
    bool product = false;
    bool description = false;
    bool version = false;
  } given;
  // Whether the main module is a program, which the launcher starts as its child, rather than a
  // DLL: found by build from the module's bytes (program_settings), not an option.
  bool main_is_program = false;
};

}  // namespace onefile
