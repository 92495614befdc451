#include "build/launcher_kit.h"

#include <filesystem>
#include <system_error>

#include "format/onefile_error.h"

namespace onefile {

LauncherKit launcher_kit_at(const std::string& prefix) {
  const std::string lib = prefix + "/lib/zobrin-onefile/";
  const std::string share = prefix + "/share/zobrin-onefile/";
  return LauncherKit{
      lib + "libzobrin_launcher.a",
      lib + "libzstd_decoder.a",
      lib + "launcher_entry.obj",
      prefix + "/include/zobrin-onefile",
      share + "launcher.manifest",
      share + "launcher.ico",
      share + "launcher.rc.in",
      share + "build_config.cpp.in",
      share + "attached_data.S.in",
      share + "image_link_options.txt",
  };
}

LauncherKit find_launcher_kit() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw OnefileError("cannot find this program's own path: " + error.message());
  const std::string prefix = self.parent_path().parent_path().string();
  const LauncherKit kit = launcher_kit_at(prefix);
  for (const std::string* file : {&kit.launcher_library, &kit.zstd_library, &kit.entry_object, &kit.manifest,
                                  &kit.default_icon, &kit.resource_template, &kit.build_config_template,
                                  &kit.attached_data_template, &kit.link_options}) {
    if (!std::filesystem::exists(*file))
      throw OnefileError("the launcher kit is incomplete: " + *file +
                         " is missing (build needs an installed zobrin-onefile: cmake --install)");
  }
  if (!std::filesystem::exists(kit.include_dir + "/driver/build_config.h"))
    throw OnefileError("the launcher kit is incomplete: " + kit.include_dir + "/driver/build_config.h is missing");
  return kit;
}

}  // namespace onefile
