// The command line itself: help, version, usage errors (exit status 2) and the progress bar,
// which appears only on a terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include "test_support.h"

namespace onefile::test {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

TEST(CommandLine, HelpShowsTheSynopsisWhereverItIsAsked) {
  // Help is asked for alone, after a command, and after a command's argument, with both the long
  // and the short option.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"-h"}, {"pack", "--help"}, {"verify", "x", "-h"}}) {
    const ToolRun run = run_tool(arguments);
    // Help is not a usage error: it exits with status 0 and writes to standard output.
    EXPECT_EQ(run.exit_status, 0) << arguments.front();
    EXPECT_THAT(
        run.out,
        HasSubstr(
            "zobrin-onefile pack APP_DIR --main NAME -o OUT.bin [--level N] [--threads N] [--quiet]\n"));
    EXPECT_THAT(run.out, HasSubstr("zobrin-onefile extract FILE DIR\n"));
    // Nothing goes to standard error when help is shown.
    EXPECT_EQ(run.err, "");
  }
}

// The zstd version is part of what "the same inputs" means: the same tool version and zstd
// version write the same bytes everywhere.
TEST(CommandLine, VersionIsPrintedWithTheCompressorsVersion) {
  const ToolRun run = run_tool({"--version"});
  EXPECT_EQ(run.exit_status, 0);
  // The zstd version in the line comes from the compressor the tool is built with.
  EXPECT_EQ(run.out, "zobrin-onefile 0.1.0 (zstd 1.5.4)\n");
}

// Output that cannot be written fails the command with the system's reason: a listing cut short
// must not pass for a whole one.
TEST(CommandLine, OutputThatCannotBeWrittenFailsWithTheSystemsReason) {
  ToolOptions options;
  // Writes to /dev/full fail with ENOSPC, whose system text is the "No space left on device"
  // expected below.
  options.stdout_path = "/dev/full";
  const ToolRun run = run_tool({"--version"}, options);
  // A write failure is an ordinary error with status 1, unlike the status 2 kept for usage errors.
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "zobrin-onefile: error: cannot write the output: No space left on device\n");
}

// One wrong command line and a part of the message it must produce; the part is matched as a
// substring, so a case may leave out the "build:" or "pack:" prefix.
struct Misuse {
  std::vector<std::string> arguments;
  const char* message;
};

TEST(CommandLine, MisuseIsAUsageErrorOnOneLine) {
  const Misuse cases[] = {
      {{}, "no command given"},
      {{"publish"}, "unknown command 'publish'"},
      {{"build", "app", "--main", "m.dll"}, "build: missing --output OUT.exe"},
      {{"build", "--main", "m.dll", "-o", "o.exe"}, "build: missing APP_DIR"},
      {{"build", "app", "--main", "m.dll", "-o", "o.exe", "--icon"}, "build: --icon needs a value"},
      {{"build", "app", "--main", "m.dll", "-o", "o.exe", "--level", "23"}, "--level must be a number from 1 to 22"},
      // Texts with control characters, for the launcher's version information and configuration.
      {{"build", "app", "--main", "m.dll", "-o", "o.exe", "--company", "two\nlines"},
       "build: --company holds a control character (\\x0A)"},
      {{"build", "app", "--main", "m.dll", "-o", "o.exe", "--product", "tab\there"},
       "build: --product holds a control character (\\x09)"},
      {{"build", "app", "--main", "m.dll", "-o", "o.exe", "--description", "back\rwards"},
       "build: --description holds a control character (\\x0D)"},
      {{"build", "app", "--main", "m.dll", "-o", "o.exe", "--path-spec", "{TEMP}\\x\x01_{PID}"},
       "build: --path-spec holds a control character (\\x01)"},
      {{"build", "app", "--main", "m.dll", "-o", "out/line\nbreak.exe"},
       "build: the file name of --output holds a control character (\\x0A)"},
      {{"build", "app", "--main", "m.dll", "-o", "o.exe", "--company", "caf\xE9"}, "build: --company is not valid UTF-8"},
      {{"build", "app", "--main", "m.dll", "-o", "o.exe", "--console", "--template", "t.exe"},
       "build: --console and --template exclude each other"},
      // The manifest choices: a mode of three, and a manifest of one's own alone.
      {{"build", "app", "--main", "m.dll", "-o", "o.exe", "--dpi-aware", "permonitor"},
       "build: --dpi-aware must be unaware, system or per-monitor, not 'permonitor'"},
      {{"build", "app", "--main", "m.dll", "-o", "o.exe", "--manifest", "m.xml", "--uac-admin"},
       "build: --manifest excludes --uac-admin and --dpi-aware"},
      {{"build", "app", "--main", "m.dll", "-o", "o.exe", "--dpi-aware=system", "--manifest", "m.xml"},
       "build: --manifest excludes --uac-admin and --dpi-aware"},
      {{"build", "app", "--main", "m.dll", "-o", "o.exe", "--no-error-dialog=yes"}, "build: --no-error-dialog takes no value"},
      {{"build", "app", "--main", "m.dll", "-o", "o.exe", "--splash", "pic\nture.png"},
       "build: --splash holds a control character (\\x0A)"},
      // Images that the checks refuse come from a test program, never from the tool.
      {{"build", "app", "--main", "m.dll", "-o", "o.exe", "--path-spec", "{TEMP}", "--unchecked-path-spec"},
       "build: unknown option '--unchecked-path-spec'"},
      {{"build", "--unchecked-attached-data", "a.bin", "--main", "m.dll", "-o", "o.exe"},
       "build: unknown option '--unchecked-attached-data'"},
      {{"--version", "extra"}, "--version takes no arguments"},
      {{"pack", "--main", "m.dll", "-o", "o.bin"}, "pack: missing APP_DIR"},
      {{"pack", "app", "-o", "o.bin"}, "pack: missing --main NAME"},
      {{"pack", "app", "--main", "m.dll"}, "pack: missing --output OUT"},
      {{"pack", "app", "--main=", "-o", "o.bin"}, "pack: --main is empty"},
      {{"pack", "app", "other", "--main", "m.dll", "-o", "o.bin"}, "pack: unexpected argument 'other'"},
      {{"pack", "app", "--main", "m.dll", "-o", "o.bin", "--fast"}, "pack: unknown option '--fast'"},
      {{"pack", "app", "--main", "m.dll", "-o"}, "pack: -o needs a value"},
      {{"pack", "app", "--main", "m.dll", "-o", "o.bin", "--quiet=yes"}, "pack: --quiet takes no value"},
      {{"pack", "app", "--main", "m.dll", "-o", "o.bin", "--level", "0"},
       "--level must be a number from 1 to 22, not '0'"},
      {{"pack", "app", "--main", "m.dll", "-o", "o.bin", "--level=23"},
       "--level must be a number from 1 to 22"},
      {{"pack", "app", "--main", "m.dll", "-o", "o.bin", "--level", "9x"}, "not '9x'"},
      {{"pack", "app", "--main", "m.dll", "-o", "o.bin", "--threads", "0"},
       "--threads must be a number from 1 to"},
      {{"pack", "app", "--main", "m.dll", "-o", "o.bin", "--threads", "-2"},
       "--threads must be a number from 1 to"},
      {{"pack", "app", "--main", "m.dll", "-o", "o.bin", "--threads", "99999999999999999999"},
       "--threads must be"},
      {{"list"}, "list: missing FILE"},
      {{"list", "a", "b"}, "list: unexpected argument 'b'"},
      {{"extract", "a"}, "extract: missing DIR"},
      {{"verify", "--strict", "a"}, "verify: unknown option '--strict'"},
      {{"deps"}, "deps: missing APP_DIR or FILE"},
      {{"deps", "app", "--main"}, "deps: --main needs a value"},
      {{"deps", "app", "--main="}, "deps: --main is empty"},
      {{"deps", "app", "--strict-deps"}, "deps: unknown option '--strict-deps'"},
  };
  for (const Misuse& misuse : cases) {
    // The last argument identifies a case on failure, with "(none)" for the empty command line.
    const std::string shown = misuse.arguments.empty() ? "(none)" : misuse.arguments.back();
    const ToolRun run = run_tool(misuse.arguments);
    // Every misuse ends with status 2, the usage-error status, not the 1 of a failed command.
    EXPECT_EQ(run.exit_status, 2) << shown;
    EXPECT_THAT(run.err, StartsWith("zobrin-onefile: error: ")) << shown;
    EXPECT_THAT(run.err, HasSubstr(misuse.message)) << shown;
    EXPECT_THAT(run.err, EndsWith("(see zobrin-onefile --help)\n")) << shown;
    // Exactly one newline: the message, its reason and the pointer to --help share a single line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << shown;
    // A usage error writes nothing to standard output.
    EXPECT_EQ(run.out, "") << shown;
  }
}

// A fixed directory would be shared by every run, and each run's clean-up removes it: refused in
// one line before anything is read or written, wherever a launcher kit is installed or not.
TEST(BuildPathSpec, ASharedTargetDirectoryIsRefusedWithItsReason) {
  const TempDir dir;
  write_file(dir / "app/main.dll", "MZ");
  std::filesystem::create_directory(dir / "out");
  // Each spec lacks {PID}, {TIME_US} and {RANDOM} in its last level; the last one has a fixed last
  // level below {HOME}.
  for (const char* spec : {"{TEMP}", "{PROGRAM_DIR}", "{HOME}\\x"}) {
    const ToolRun run =
        run_tool({"build", dir / "app", "--main", "main.dll", "-o", dir / "out/app.exe", "--path-spec", spec});
    EXPECT_EQ(run.exit_status, 1) << spec;
    EXPECT_THAT(run.err, StartsWith("zobrin-onefile: error: the path spec '" + std::string(spec) +
                                    "' names none of {PID}, {TIME_US}, {RANDOM} in its last level"));
    EXPECT_THAT(run.err, HasSubstr("one run's clean-up would remove it under another run's application"));
    // The refusal and its reason fit on one line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // The output directory stays empty, so the refusal comes before any output file is created.
    EXPECT_THAT(tree_listing(dir / "out"), ElementsAre());
  }
}

// With --cache the spec names the cache's parent, shared by every start: fixed specs are what
// is wanted, and a per-start value is refused before anything is read or written.
TEST(BuildPathSpec, ACacheParentWithAPerStartValueIsRefused) {
  const TempDir dir;
  write_file(dir / "app/main.dll", "MZ");
  std::filesystem::create_directory(dir / "out");
  // Each spec puts a per-start value somewhere in it, as its whole last level or inside one.
  for (const char* spec : {"{TEMP}\\{PID}", "{CACHE_DIR}\\x{RANDOM}"}) {
    const ToolRun run = run_tool(
        {"build", dir / "app", "--main", "main.dll", "-o", dir / "out/app.exe", "--cache", "--path-spec", spec});
    EXPECT_EQ(run.exit_status, 1) << spec;
    // Only the start of the message is fixed, up to the opening brace of the named value.
    EXPECT_THAT(run.err, StartsWith("zobrin-onefile: error: the path spec '" + std::string(spec) + "' names {"));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_THAT(tree_listing(dir / "out"), ElementsAre());
  }
}

TEST(CommandLine, OptionsTakeValuesEitherWayAndAfterDoubleDash) {
  const TempDir dir;
  // The application directory's name starts with a dash, so it can only be given after "--".
  write_file(dir / "-app/main.dll", "MZ");
  // The options mix "--name=value" and "--name value", and the short -q stands for --quiet.
  const ToolRun run = run_tool({"pack", "--main=main.dll", "--output", dir / "a.bin", "--level=3",
                                "--threads", "2", "-q", "--", dir / "-app"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // A successful verify of the written file shows that every option was taken as meant.
  EXPECT_EQ(run_tool({"verify", dir / "a.bin"}).exit_status, 0);
}

// Packs one 4 MiB application at level 1, with standard error either on a terminal or not; SetUp
// writes the file before each test.
class ProgressBar : public ::testing::Test {
 protected:
  // Random bytes (seed 11) barely compress, so the packed size stays at about 100 % of the input,
  // as the summary patterns expect.
  void SetUp() override { write_file(dir_ / "app/main.dll", random_bytes(4 << 20, 11)); }

  ToolRun pack(std::vector<std::string> extra, bool on_terminal) {
    std::vector<std::string> arguments = {"pack", dir_ / "app",     "--main",  "main.dll",
                                          "-o",   dir_ / "out.bin", "--level", "1"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    ToolOptions options;
    // With a terminal, standard error is captured in run.terminal; without one, in run.err.
    options.stderr_on_terminal = on_terminal;
    return run_tool(arguments, options);
  }

  TempDir dir_;
};

TEST_F(ProgressBar, IsDrawnOnATerminalAndEndsWithTheSummary) {
  const ToolRun run = pack({}, true);
  EXPECT_EQ(run.exit_status, 0) << run.terminal;
  // The final frame of the bar shows 100 % and the 4.0 of 4.0 MiB read.
  EXPECT_THAT(run.terminal, HasSubstr("] 100%  4.0/4.0 MiB -> "));
  // The bar's last line is ended before the summary.
  EXPECT_THAT(run.terminal, MatchesRegex(".*\n(\r\n)?zobrin-onefile: packed .*/out.bin, 4\\.0 MiB "
                                         "\\(100\\.[0-9] % of 4\\.0 MiB of input\\) in [0-9.]+ s\r?\n"));
  // Progress and summary go only to standard error; standard output stays empty.
  EXPECT_EQ(run.out, "");
}

TEST_F(ProgressBar, WithoutATerminalOnlyTheSummaryAndWithQuietNothing) {
  const ToolRun piped = pack({}, false);
  EXPECT_EQ(piped.exit_status, 0);
  // Piped, standard error holds only the summary line, with no trace of a bar.
  EXPECT_THAT(piped.err, MatchesRegex("zobrin-onefile: packed .*/out.bin, 4\\.0 MiB \\(100\\.[0-9] % of 4\\.0 MiB "
                                      "of input\\) in [0-9.]+ s\n"));
  EXPECT_EQ(piped.out, "");
  const ToolRun quiet = pack({"--quiet"}, true);
  EXPECT_EQ(quiet.exit_status, 0);
  // --quiet silences the bar and the summary even on a terminal.
  EXPECT_EQ(quiet.terminal, "");
  EXPECT_EQ(quiet.out, "");
}

TEST(PackInterrupted, EndsAtOnceAndLeavesNoOutput) {
  const TempDir dir;
  // Level 19 on one thread takes many seconds over this: the signal comes long before the end.
  write_file(dir / "app/main.dll", compressible_text(16 << 20, 12));
  std::filesystem::create_directory(dir / "out");
  ToolOptions options;
  // The interrupt is sent once the output directory is no longer empty, that is, once writing has
  // begun.
  options.interrupt_when = [&] { return !tree_listing(dir / "out").empty(); };  // output started

  const auto start = std::chrono::steady_clock::now();
  const ToolRun run = run_tool({"pack", dir / "app", "--main", "main.dll", "-o", dir / "out/app.bin",
                                "--level", "19", "--threads", "1"},
                               options);
  // The tool ends by the signal itself, not by an exit status.
  EXPECT_EQ(run.end_signal, SIGINT);
  // Five seconds stays far below the level-19 run's length, so passing shows the tool stopped
  // early instead of finishing.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The partly written output is gone after the interrupt.
  EXPECT_THAT(tree_listing(dir / "out"), ElementsAre());
}

}  // namespace
}  // namespace onefile::test
