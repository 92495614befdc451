/*
 * Drives one launcher build: checks the settings, collects the application, reads the main module,
 * template, icons, manifest and splash picture, reports dependencies, then packs the application
 * in a work directory and writes the image. Everything that can be refused cheaply is read and
 * checked before write_attached_data, and the work directory is made only after the strict
 * dependency check, so a refusal up to there leaves nothing to remove. WorkDirectory ties the
 * directory's removal both to its scope and to termination signals.
 */
#include "build/launcher_builder.h"

#include <optional>
#include <utility>

#include "base/onefile_error.h"
#include "base/unicode.h"
#include "build/dependency_report.h"
#include "build/launcher_content.h"
#include "build/settings_checks.h"
#include "build/splash_check.h"
#include "files/app_collector.h"
#include "files/temp_output.h"
#include "image/icon_resources.h"
#include "image/launcher_image.h"
#include "image/manifest.h"
#include "image/program_image.h"
#include "platform/file.h"
#include "platform/interrupt_cleanup.h"
#include "platform/mapped_file.h"

namespace onefile {
namespace {

using platform::MappedFile;

// A fresh directory for the packed attached data, removed with everything in it at the end, or by
// an interruption.
class WorkDirectory {
 public:
  WorkDirectory() {
    // Created and registered as one step, so that no interruption finds it unregistered.
    const platform::TerminationSignalsHeld held;
    path_ = platform::create_work_directory("zobrin-build-");
    removed_on_signal_.emplace(path_, platform::RemovedOnSignal::Kind::directory);
  }
  // Not copyable, so exactly one object removes the directory.
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
  // The destructor body runs before the member registration is dropped, so the directory stays
  // registered for signal clean-up while it is being removed.
  ~WorkDirectory() { platform::remove_work_directory(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<platform::RemovedOnSignal> removed_on_signal_;
};

// A file of the kit, which must be there.
std::string kit_file(const std::string& path) {
  // Only a missing file is refused here; any other lookup fault is left for the MappedFile that
  // later opens the path.
  if (platform::look_up(path).fault == platform::LookupFault::missing)
    throw OnefileError("the launcher kit is incomplete: " + quote_path(path) +
                       " is missing (build needs an installed zobrin-onefile, or --template and --icon)");
  return path;
}

// The manifest in place of the template's: the user's own file, checked, or the template's
// with the build's choices made; none when the build makes no choice.
std::optional<std::vector<unsigned char>> chosen_manifest(const LauncherSettings& settings, ByteView launcher_template) {
  // The user's own manifest takes precedence, and the build's manifest choices are then not
  // applied.
  if (!settings.manifest.empty()) {
    const MappedFile own(settings.manifest);
    check_manifest(own.bytes(), "the manifest " + quote_path(settings.manifest));
    return std::vector<unsigned char>(own.bytes().data, own.bytes().data + own.bytes().size);
  }
  // No value means the template's manifest stays as it is.
  if (!settings.manifest_choices.any()) return std::nullopt;
  return apply_manifest_choices(template_manifest(launcher_template), settings.manifest_choices);
}

}  // namespace

void check_launcher_settings(const LauncherSettings& settings) {
  // Called only for its refusal; the converted text is discarded.
  version_numbers(settings.version);
  if (settings.cache)
    check_cache_path_spec(settings.path_spec);
  else
    check_path_spec(settings.path_spec);
}

BuiltLauncher build_launcher(const LauncherSettings& given, const LauncherKit& kit) {
  // Everything but the application is read and checked before the long compression.
  check_launcher_settings(given);
  const std::uint32_t stamp = launcher_time_stamp();
  const std::vector<SourceEntry> entries = collect_application(given.app_dir, given.main_module);
  // collect_application puts the main module first.
  const MappedFile main_module(entries.front().source_path);
  std::optional<ProgramImage> program;
  if (is_program(main_module.bytes()))
    program = read_program_image(main_module.bytes(), "the main module " + quote_path(given.main_module));
  // given is kept unchanged so that the elevation comparison at the end can see what
  // program_settings changed.
  const LauncherSettings settings = program ? program_settings(given, *program) : given;
  const std::string template_path =
      !settings.template_file.empty() ? settings.template_file
                                      : kit_file(settings.console ? kit.console_template : kit.gui_template);
  const MappedFile launcher_template(template_path);
  check_launcher_template(launcher_template.bytes());
  std::vector<Resource> icons;
  // The program's icons are used only without settings.icon and when it has any; otherwise the
  // user's icon file or the kit's default is read.
  if (settings.icon.empty() && program && !program->icons.empty()) {
    icons = program->icons;
  } else {
    const MappedFile icon(settings.icon.empty() ? kit_file(kit.default_icon) : settings.icon);
    icons = icon_resources(icon.bytes());
  }
  const std::vector<Resource> resources = launcher_resources(settings, std::move(icons));
  const std::optional<std::vector<unsigned char>> manifest = chosen_manifest(settings, launcher_template.bytes());
  std::optional<MappedFile> splash;
  if (!settings.splash.empty()) {
    splash.emplace(settings.splash);
    check_splash_picture(splash->bytes(), settings.splash);
  }

  // The problems are kept for the summary even when they do not stop the build.
  std::vector<std::string> problems = dependency_problems(dependency_report(entries));
  if (settings.strict_dependencies && !problems.empty()) {
    std::string message = "the application's dependencies are incomplete (--strict-deps):";
    for (const std::string& problem : problems) message += "\n  " + problem;
    throw OnefileError(message);
  }
  const WorkDirectory work;
  const std::string attached_path = work.path() + "/attached_data.bin";
  write_attached_data(entries, attached_path, settings.pack);
  // Declared after work, so it is unmapped before the work directory is removed.
  const MappedFile attached(attached_path);
  const std::vector<unsigned char> payload =
      launcher_payload_section(settings, entries.front().name, attached.bytes(), entries,
                               splash ? splash->bytes() : ByteView());
  const std::vector<unsigned char> image =
      write_launcher_image(launcher_template.bytes(), {payload, resources, stamp, manifest});
  write_output_file(settings.output, image);
  // Reported only when program_settings changed the level; a level the user chose is reported as
  // as_invoker.
  const bool elevation_taken = program && settings.manifest_choices.level != given.manifest_choices.level;
  return {content_length(entries), image.size(), settings.main_is_program,
          elevation_taken ? settings.manifest_choices.level : ExecutionLevel::as_invoker, std::move(problems)};
}

}  // namespace onefile
