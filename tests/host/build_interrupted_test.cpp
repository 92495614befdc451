// `zobrin-onefile build` run as a user runs it: it completes, or fails with one line, and ended
// by a signal while it compresses it ends at once, as the signal would end it; none of them
// leaves a work directory or a partial output behind. The tool runs from a copy beside a kit of
// its own, holding this build's real launcher templates (the Windows build links them and runs
// this program with their directory in ZOBRIN_TEMPLATE_DIR).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "test_support.h"

namespace onefile::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// A prefix holding a copy of the tool and a kit of the real templates and icon.
class KitInstallation {
 public:
  explicit KitInstallation(const TempDir& dir) : prefix_(dir / "prefix") {
    const char* templates = std::getenv("ZOBRIN_TEMPLATE_DIR");
    if (templates == nullptr) throw std::runtime_error("ZOBRIN_TEMPLATE_DIR is not set");
    fs::create_directories(prefix_ + "/bin");
    fs::copy_file(tool_path(), tool());
    fs::permissions(tool(), fs::perms::owner_all, fs::perm_options::add);
    fs::create_directories(prefix_ + "/share/zobrin-onefile");
    fs::copy(templates, prefix_ + "/share/zobrin-onefile/templates", fs::copy_options::recursive);
    fs::copy_file(ZOBRIN_DEFAULT_ICON, icon());
  }

  std::string tool() const { return prefix_ + "/bin/zobrin-onefile"; }
  std::string icon() const { return prefix_ + "/share/zobrin-onefile/launcher.ico"; }

 private:
  std::string prefix_;
};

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
    fs::create_directories(dir_ / "out");
  }

  ToolOptions options() const {
    ToolOptions options;
    options.program = installation_.tool();
    options.environment = {{"TMPDIR", temp_}};
    return options;
  }

  // Builds the application in app/ into `output` (below this test's directory).
  ToolRun build(const ToolOptions& options, const std::string& level, const std::string& output = "out/app.exe") {
    return run_tool({"build", dir_ / "app", "--main", "main.dll", "-o", dir_ / output, "--level", level,
                     "--threads", "1", "--quiet"},
                    options);
  }

  TempDir dir_;
  const KitInstallation installation_{dir_};
  const std::string temp_ = dir_ / "temp";  // the tool's TMPDIR, where its work directory goes
};

TEST_F(BuildRun, CompletesWithTheImageAndLeavesNoWorkDirectory) {
  write_file(dir_ / "app/main.dll", "MZ");
  const ToolRun run = build(options(), "1");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(tree_listing(dir_ / "out"), ElementsAre("app.exe"));
  EXPECT_EQ(read_file(dir_ / "out/app.exe").substr(0, 2), "MZ");
  EXPECT_THAT(tree_listing(temp_), ElementsAre()) << "the work directory is gone";
}

// A directory that cannot be made for the output fails as every file failure does: one line
// with the system's reason.
TEST_F(BuildRun, AnOutputDirectoryThatCannotBeMadeIsRefusedWithTheSystemsReason) {
  write_file(dir_ / "app/main.dll", "MZ");
  write_file(dir_ / "out/file.txt", "in the way");
  const ToolRun run = build(options(), "1", "out/file.txt/sub/app.exe");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "zobrin-onefile: error: cannot create directory '" + (dir_ / "out/file.txt/sub") +
                         "': Not a directory\n");
  EXPECT_THAT(tree_listing(dir_ / "out"), ElementsAre("file.txt"));
  EXPECT_THAT(tree_listing(temp_), ElementsAre()) << "the work directory is gone";
}

TEST_F(BuildRun, AnIncompleteKitIsNamedBeforeAnythingIsWritten) {
  write_file(dir_ / "app/main.dll", "MZ");
  fs::remove(installation_.icon());
  const ToolRun run = build(options(), "1");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "zobrin-onefile: error: the launcher kit is incomplete: '" + installation_.icon() +
                         "' is missing (build needs an installed zobrin-onefile, or --template and --icon)\n");
  EXPECT_THAT(tree_listing(dir_ / "out"), ElementsAre());
  EXPECT_THAT(tree_listing(temp_), ElementsAre());
}

class BuildInterrupted : public BuildRun, public ::testing::WithParamInterface<int> {};

TEST_P(BuildInterrupted, EndsAtOnceAndLeavesNothingBehind) {
  ToolOptions run_options = options();
  run_options.interrupt_signal = GetParam();
  // Level 19 on one thread takes many seconds over this: the signal comes long before the end.
  write_file(dir_ / "app/main.dll", compressible_text(16 << 20, 13));
  run_options.interrupt_when = [&] { return file_below(temp_, ".attached_data.bin.partial-"); };

  const auto start = std::chrono::steady_clock::now();
  const ToolRun run = build(run_options, "19");
  EXPECT_EQ(run.end_signal, GetParam()) << run.err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_THAT(tree_listing(temp_), ElementsAre()) << "no work directory";
  EXPECT_THAT(tree_listing(dir_ / "out"), ElementsAre()) << "no output, partial or whole";
}

INSTANTIATE_TEST_SUITE_P(WhileCompressing, BuildInterrupted, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT    ? "Interrupt"
                                              : info.param == SIGTERM ? "Terminate"
                                                                      : "HangUp");
                         });

}  // namespace
}  // namespace onefile::test
