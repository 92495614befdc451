#include "cli/commands.h"

#include <cinttypes>
#include <cstdio>
#include <optional>

#include "build/launcher_builder.h"
#include "build/launcher_kit.h"
#include "cli/progress_bar.h"
#include "format/app_collector.h"
#include "format/attached_data_reader.h"
#include "format/attached_data_writer.h"
#include "format/extractor.h"
#include "format/onefile_error.h"
#include "format/unicode.h"
#include "platform/interrupt_cleanup.h"
#include "platform/process.h"

namespace onefile::cli {
namespace {

// Runs `read` on the attached data in `file`; its errors name the file.
template <typename Read>
auto reading(const std::string& file, Read read) {
  try {
    return read();
  } catch (const OnefileError& error) {
    throw OnefileError(bytes_for_display(file) + ": " + error.what());
  }
}

void run(const HelpCommand&) { std::fputs(help_text().c_str(), stdout); }

void run(const VersionCommand&) { std::printf("zobrin-onefile %s\n", ZOBRIN_ONEFILE_VERSION); }

void run(const PackCommand& command) {
  std::optional<ProgressBar> progress_bar;
  if (!command.quiet && platform::stderr_is_terminal()) progress_bar.emplace(stderr);

  const std::vector<SourceEntry> entries = collect_application(command.app_dir, command.main_module);
  platform::clean_up_on_termination_signals();
  PackSettings settings;
  settings.compression_level = command.compression_level;
  settings.worker_threads = command.worker_threads;
  if (progress_bar)
    settings.progress = [&progress_bar](std::uint64_t done, std::uint64_t total) { progress_bar->update(done, total); };
  write_attached_data(entries, command.output, settings);
  if (progress_bar) progress_bar->finish();
}

void run(const BuildCommand& command) {
  std::optional<ProgressBar> progress_bar;
  if (!command.quiet && platform::stderr_is_terminal()) progress_bar.emplace(stderr);

  // Bad settings are reported even where no launcher kit is installed.
  check_launcher_settings(command.launcher);
  const LauncherKit kit = installed_launcher_kit();
  platform::clean_up_on_termination_signals();
  LauncherSettings settings = command.launcher;
  if (progress_bar)
    settings.pack.progress = [&progress_bar](std::uint64_t done, std::uint64_t total) { progress_bar->update(done, total); };
  build_launcher(settings, kit);
  if (progress_bar) progress_bar->finish();
}

void run(const ListCommand& command) {
  const AttachedDataListing listing = reading(command.file, [&] { return list_attached_data(command.file); });
  for (const EntryInfo& entry : listing.entries)
    std::printf("%12" PRIu64 "  %s\n", entry.size, utf16_for_display(entry.name).c_str());
}

void run(const ExtractCommand& command) {
  reading(command.file, [&] { return extract_attached_data(command.file, command.target_dir); });
}

void run(const VerifyCommand& command) {
  EntryVisitor checks_only;
  const AttachedDataSummary summary =
      reading(command.file, [&] { return read_attached_data(command.file, checks_only); });
  std::printf("%s: sound, %zu entries, %" PRIu64 " bytes of content, attached data of %" PRIu64
              " bytes at offset %" PRIu64 "\n",
              bytes_for_display(command.file).c_str(), summary.entry_count, summary.content_bytes,
              summary.length, summary.offset);
}

}  // namespace

void run_command(const Command& command) {
  std::visit([](const auto& chosen) { run(chosen); }, command);
}

}  // namespace onefile::cli
