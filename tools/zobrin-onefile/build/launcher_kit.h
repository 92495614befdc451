// The launcher kit that `build` writes images from, found relative to the tool itself:
//
//   PREFIX/bin/zobrin-onefile
//   PREFIX/share/zobrin-onefile/templates/   launcher-gui.exe, launcher-console.exe
//   PREFIX/share/zobrin-onefile/launcher.ico the default icon
#pragma once

#include <string>

namespace onefile {

struct LauncherKit {
  std::string gui_template;      // GUI subsystem: the default
  std::string console_template;  // console subsystem: --console
  std::string default_icon;
};

// The kit below `prefix`, without checking that its files exist.
LauncherKit launcher_kit_at(const std::string& prefix);

// The kit of the installation this program belongs to (the directory above the one it runs
// from), without checking that its files exist. Throws OnefileError when this program's own
// path cannot be found.
LauncherKit installed_launcher_kit();

}  // namespace onefile
