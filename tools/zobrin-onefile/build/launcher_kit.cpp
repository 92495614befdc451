#include "build/launcher_kit.h"

#include <filesystem>
#include <system_error>

#include "format/onefile_error.h"

namespace onefile {

LauncherKit launcher_kit_at(const std::string& prefix) {
  const std::string share = prefix + "/share/zobrin-onefile/";
  return LauncherKit{share + "templates/launcher-gui.exe", share + "templates/launcher-console.exe",
                     share + "launcher.ico"};
}

LauncherKit installed_launcher_kit() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw OnefileError("cannot find this program's own path: " + error.message());
  return launcher_kit_at(self.parent_path().parent_path().string());
}

}  // namespace onefile
