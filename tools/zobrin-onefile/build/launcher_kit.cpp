/*
 * Builds the kit's three file paths below a prefix; installed_launcher_kit takes that prefix as
 * the directory two levels above the running executable (PREFIX/bin/zobrin-onefile).
 */
#include "build/launcher_kit.h"

#include <filesystem>

#include "platform/process.h"

namespace onefile {

LauncherKit launcher_kit_at(const std::string& prefix) {
  const std::string share = prefix + "/share/zobrin-onefile/";
  return LauncherKit{share + "templates/launcher-gui.exe", share + "templates/launcher-console.exe",
                     share + "launcher.ico"};
}

LauncherKit installed_launcher_kit() {
  const std::filesystem::path self = std::filesystem::u8path(platform::own_executable_path());
  return launcher_kit_at(self.parent_path().parent_path().u8string());
}

}  // namespace onefile
