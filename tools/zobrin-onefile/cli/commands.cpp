#include "cli/commands.h"

#include <chrono>
#include <optional>
#include <string>

#include "base/onefile_error.h"
#include "base/unicode.h"
#include "build/dependency_report.h"
#include "build/launcher_builder.h"
#include "build/launcher_kit.h"
#include "build/settings_checks.h"
#include "cli/printing.h"
#include "cli/progress_bar.h"
#include "cli/progress_text.h"
#include "files/app_collector.h"
#include "files/attached_data_file.h"
#include "files/attached_data_writer.h"
#include "files/extractor.h"
#include "platform/interrupt_cleanup.h"
#include "platform/process.h"

namespace onefile::cli {
namespace {

// list shows each entry's size right-aligned in this many columns, then its name.
constexpr std::size_t listed_size_width = 12;

// Runs `read` on the attached data in `file`; its errors name the file.
template <typename Read>
auto reading(const std::string& file, Read read) {
  try {
    return read();
  } catch (const OnefileError& error) {
    throw OnefileError(bytes_for_display(file) + ": " + error.what());
  }
}

// The line that names the kind of main module a launcher carries; empty for bare attached
// data, which says nothing of it.
std::string main_module_line(MainModuleKind kind) {
  switch (kind) {
    case MainModuleKind::unknown:
      break;
    case MainModuleKind::dll:
      return "main module: a DLL, whose run_code the child calls\n";
    case MainModuleKind::program:
      return "main module: a program, started as the child\n";
  }
  return "";
}

void run(const HelpCommand&) { print_to_stdout(help_text()); }

void run(const VersionCommand&) {
  print_to_stdout(std::string("zobrin-onefile ") + ZOBRIN_ONEFILE_VERSION + " (zstd " + compressor_version() + ")\n");
}

// What pack and build tell while they run and when they are done: the progress bar on stderr
// when it is a terminal, and the summary line on stderr wherever it goes (a log, a pipe), both
// left out with --quiet. Standard output stays for what list and verify print.
class WriteReport {
 public:
  explicit WriteReport(bool quiet) : quiet_(quiet), start_(std::chrono::steady_clock::now()) {
    if (!quiet && platform::stderr_is_terminal()) progress_bar_.emplace();
  }

  // The callback that draws the bar; empty when there is none.
  ProgressCallback progress() {
    if (!progress_bar_) return {};
    return [this](const CompressionProgress& progress) { progress_bar_->update(progress); };
  }

  // Ends the bar, prints each of `warnings` (also when quiet) and the summary of `output`, `verb`
  // ("built", "packed") from `input_bytes` of application into `output_bytes`, followed by `note`.
  void finish(const char* verb, const std::string& output, std::uint64_t output_bytes, std::uint64_t input_bytes,
              const std::string& note = {}, const std::vector<std::string>& warnings = {}) {
    if (progress_bar_) progress_bar_->finish();
    for (const std::string& warning : warnings) print_to_stderr("zobrin-onefile: warning: " + warning + "\n");
    if (quiet_) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    print_to_stderr(summary_line(verb, bytes_for_display(output), output_bytes, input_bytes, seconds) + note + "\n");
  }

 private:
  const bool quiet_;
  const std::chrono::steady_clock::time_point start_;
  std::optional<ProgressBar> progress_bar_;
};

void run(const PackCommand& command) {
  WriteReport report(command.quiet);
  const std::vector<SourceEntry> entries = collect_application(command.app_dir, command.main_module);
  platform::clean_up_on_termination_signals();
  PackSettings settings = command.pack;
  settings.progress = report.progress();
  const std::uint64_t written = write_attached_data(entries, command.output, settings);
  report.finish("packed", command.output, written, content_length(entries));
}

void run(const BuildCommand& command) {
  WriteReport report(command.quiet);
  // Bad settings are reported even where no launcher kit is installed.
  check_launcher_settings(command.launcher);
  const LauncherKit kit = installed_launcher_kit();
  platform::clean_up_on_termination_signals();
  LauncherSettings settings = command.launcher;
  settings.pack.progress = report.progress();
  const BuiltLauncher built = build_launcher(settings, kit);
  const std::string unswept = command.launcher.cache ? std::string() : unswept_last_level(command.launcher.path_spec);
  const std::string unswept_note = unswept.empty() ? std::string()
                                                   : "; what killed runs leave is never swept up: the last level '" +
                                                         bytes_for_display(unswept) + "' has no literal text";
  const std::string elevation_note =
      built.elevation_from_program == ExecutionLevel::as_invoker
          ? std::string()
          : std::string("; it asks for elevation (") + execution_level_name(built.elevation_from_program) +
                "), as the program's manifest does";
  report.finish("built", command.launcher.output, built.image_bytes, built.input_bytes, unswept_note + elevation_note,
                built.dependency_problems);
}

void run(const ListCommand& command) {
  const AttachedDataListing listing = reading(command.file, [&] { return list_attached_data(command.file); });
  std::string lines = main_module_line(listing.summary.main_kind);
  for (const EntryInfo& entry : listing.entries) {
    const std::string size = std::to_string(entry.size);
    lines += std::string(size.size() < listed_size_width ? listed_size_width - size.size() : 0, ' ') + size + "  " +
             utf16_for_display(entry.name) + "\n";
  }
  print_to_stdout(lines);
}

void run(const ExtractCommand& command) {
  const AttachedDataSummary summary =
      reading(command.file, [&] { return extract_attached_data(command.file, command.target_dir); });
  print_to_stdout(main_module_line(summary.main_kind));
}

void run(const VerifyCommand& command) {
  EntryVisitor checks_only;
  const AttachedDataSummary summary =
      reading(command.file, [&] { return read_attached_data(command.file, checks_only); });
  print_to_stdout(bytes_for_display(command.file) + ": sound, " + std::to_string(summary.entry_count) + " entries, " +
                  std::to_string(summary.content_bytes) + " bytes of content, attached data of " +
                  std::to_string(summary.length) + " bytes at offset " + std::to_string(summary.offset) + "\n" +
                  main_module_line(summary.main_kind));
}

void run(const DepsCommand& command) {
  const DependencyReport report =
      command.main_module.empty()
          ? reading(command.path, [&] { return attached_data_dependency_report(command.path); })
          : dependency_report(collect_application(command.path, command.main_module));
  print_to_stdout(dependency_listing(report));
}

}  // namespace

void run_command(const Command& command) {
  std::visit([](const auto& chosen) { run(chosen); }, command);
}

}  // namespace onefile::cli
