// `zobrin-onefile build` ended by a signal while it compresses or while the toolchain links: it
// ends at once, as the signal would end it, and leaves no work directory, no partial output and
// no running tool behind. Where Debian's toolchain would be too quick to catch in the act, a
// stand-in toolchain of shell scripts runs instead, beside a launcher kit of placeholder files
// found by a copy of the tool (the tool looks for its kit next to itself).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "test_support.h"

namespace onefile::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// The stand-in compiler, assembler and linker. A compile writes its object. The link, the call
// that writes launcher.exe, leaves a temporary file where TMPDIR says (as gcc does), writes the
// image and, when LINK_HANGS is set, starts a helper and waits for it, as a linker running
// under the compiler driver does, after noting both process ids in MARKERS.
constexpr const char* stand_in_compiler = R"(#!/bin/sh
out=
while [ $# -gt 0 ]; do
  [ "$1" = -o ] && out=$2
  shift
done
if [ "$out" != launcher.exe ]; then
  echo object >"$out"
  exit 0
fi
echo "temporary file of the link" >"${TMPDIR:-/tmp}/stand-in-link.tmp"
echo "linked image" >"$out"
if [ -n "$LINK_HANGS" ]; then
  sleep 60 &
  echo $! >"$MARKERS/helper.tmp" && mv "$MARKERS/helper.tmp" "$MARKERS/helper"
  echo $$ >"$MARKERS/linker.tmp" && mv "$MARKERS/linker.tmp" "$MARKERS/linker"
  wait
fi
)";

// The stand-in resource compiler: writes its last argument, the object.
constexpr const char* stand_in_resource_compiler = R"(#!/bin/sh
for last; do :; done
echo resources >"$last"
)";

void write_executable(const std::string& path, std::string_view content) {
  write_file(path, content);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// A prefix holding a copy of the tool and a launcher kit of placeholders, and a directory of
// stand-in toolchain programs.
class StandInInstallation {
 public:
  explicit StandInInstallation(const TempDir& dir) : prefix_(dir / "prefix"), toolchain_(dir / "toolchain") {
    fs::create_directories(prefix_ + "/bin");
    fs::copy_file(tool_path(), tool());
    fs::permissions(tool(), fs::perms::owner_all, fs::perm_options::add);
    for (const char* file : {"lib/zobrin-onefile/libzobrin_launcher.a", "lib/zobrin-onefile/libzstd_decoder.a",
                             "lib/zobrin-onefile/launcher_entry.obj", "share/zobrin-onefile/launcher.manifest",
                             "share/zobrin-onefile/launcher.ico", "share/zobrin-onefile/launcher.rc.in",
                             "share/zobrin-onefile/build_config.cpp.in", "share/zobrin-onefile/attached_data.S.in",
                             "share/zobrin-onefile/image_link_options.txt",
                             "include/zobrin-onefile/driver/build_config.h"})
      write_file(prefix_ + "/" + file, "placeholder\n");
    write_executable(toolchain_ + "/x86_64-w64-mingw32-g++-posix", stand_in_compiler);
    write_executable(toolchain_ + "/x86_64-w64-mingw32-windres", stand_in_resource_compiler);
  }

  std::string tool() const { return prefix_ + "/bin/zobrin-onefile"; }
  // PATH with the stand-in toolchain first.
  std::string path() const { return toolchain_ + ":/usr/bin:/bin"; }

 private:
  std::string prefix_;
  std::string toolchain_;
};

// Whether process `pid` has ended: gone, or a zombie that only its new parent can still reap.
bool process_ended(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t after_name = line.rfind(')');
  return after_name != std::string::npos && line.compare(after_name, 3, ") Z") == 0;
}

// Whether a file whose name starts with `prefix` lies in a directory directly below `dir`.
bool file_below(const std::string& dir, const std::string& prefix) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
    if (it->path().filename().string().rfind(prefix, 0) == 0) return true;
  return false;
}

class BuildRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp_);
    fs::create_directories(markers_);
    fs::create_directories(dir_ / "out");
  }

  ToolOptions options(bool link_hangs) const {
    ToolOptions options;
    options.program = installation_.tool();
    options.environment = {{"PATH", installation_.path()}, {"TMPDIR", temp_}, {"MARKERS", markers_}};
    if (link_hangs) options.environment.emplace_back("LINK_HANGS", "1");
    return options;
  }

  ToolRun build(const ToolOptions& options, const std::string& level) {
    return run_tool({"build", dir_ / "app", "--main", "main.dll", "-o", dir_ / "out/app.exe", "--level", level,
                     "--threads", "1", "--quiet"},
                    options);
  }

  TempDir dir_;
  const StandInInstallation installation_{dir_};
  const std::string temp_ = dir_ / "temp";  // the tool's TMPDIR, where its work directory goes
  const std::string markers_ = dir_ / "markers";
};

TEST_F(BuildRun, CompletesWithTheLinkedImageAndLeavesNoWorkDirectory) {
  write_file(dir_ / "app/main.dll", "MZ");
  const ToolRun run = build(options(false), "1");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(tree_listing(dir_ / "out"), ElementsAre("app.exe"));
  EXPECT_EQ(read_file(dir_ / "out/app.exe"), "linked image\n");
  EXPECT_THAT(tree_listing(temp_), ElementsAre()) << "the link's temporary file stays in the work directory";
}

struct Interruption {
  const char* description;
  int signal;
  bool while_linking;  // else while compressing

  friend void PrintTo(const Interruption& value, std::ostream* out) { *out << value.description; }
};

class InterruptedBuild : public BuildRun, public ::testing::WithParamInterface<Interruption> {};

TEST_P(InterruptedBuild, EndsAtOnceAndLeavesNothingBehind) {
  const Interruption& interruption = GetParam();
  ToolOptions run_options = options(interruption.while_linking);
  run_options.interrupt_signal = interruption.signal;
  std::string level;
  if (interruption.while_linking) {
    write_file(dir_ / "app/main.dll", "MZ");
    level = "1";
    run_options.interrupt_when = [&] { return fs::exists(markers_ + "/linker"); };
  } else {
    // Level 19 on one thread takes many seconds over this: the signal comes long before the end.
    write_file(dir_ / "app/main.dll", compressible_text(16 << 20, 13));
    level = "19";
    run_options.interrupt_when = [&] { return file_below(temp_, ".attached_data.bin.partial-"); };
  }

  const auto start = std::chrono::steady_clock::now();
  const ToolRun run = build(run_options, level);
  EXPECT_EQ(run.end_signal, interruption.signal) << run.err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_THAT(tree_listing(temp_), ElementsAre()) << "no work directory";
  EXPECT_THAT(tree_listing(dir_ / "out"), ElementsAre()) << "no output, partial or whole";
  if (interruption.while_linking) {
    for (const char* process : {"linker", "helper"}) {
      const std::string pid = read_file(markers_ + "/" + process);
      EXPECT_TRUE(process_ended(pid.substr(0, pid.find('\n')))) << "the stand-in " << process << " still runs";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedBuild,
    ::testing::Values(Interruption{"InterruptWhileCompressing", SIGINT, false},
                      Interruption{"TerminateWhileCompressing", SIGTERM, false},
                      Interruption{"InterruptWhileLinking", SIGINT, true},
                      Interruption{"TerminateWhileLinking", SIGTERM, true},
                      Interruption{"HangUpWhileLinking", SIGHUP, true}),
    [](const ::testing::TestParamInfo<Interruption>& info) { return info.param.description; });

}  // namespace
}  // namespace onefile::test
