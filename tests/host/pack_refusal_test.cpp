// Trees and main modules that pack refuses: each with its one-line message, exit status 1 and
// no output file left behind. The rules for names themselves are tested by a table in
// entry_name_test.cpp; here one case each shows that the main module's name, a file's and a
// directory's level, a whole name and the names side by side are put to them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "test_support.h"

namespace onefile::test {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// One refused case: description also names the test, make_tree adds to the tree, main_module goes
// to --main, and message must appear in the error line.
struct Refusal {
  std::string description;
  std::function<void(const std::string& app)> make_tree;  // main.dll is always there
  std::string main_module;
  std::string message;
  // Set for cases made with chmod 0; it becomes without_permission_override, because a run that
  // keeps root's override could still read those files and pack them.
  bool needs_unreadable_files = false;

  // Lets gtest print the description, not the struct's bytes, when a case fails.
  friend void PrintTo(const Refusal& value, std::ostream* out) { *out << value.description; }
};

void make_symlink(const std::string& target, const std::string& link) {
  require_fixture(::symlink(target.c_str(), link.c_str()) == 0, "make the symlink " + link);
}

void make_fifo(const std::string& path) { require_fixture(::mkfifo(path.c_str(), 0600) == 0, "make the fifo " + path); }

void take_permissions(const std::string& path) {
  require_fixture(::chmod(path.c_str(), 0) == 0, "take the permissions of " + path);
}

void make_socket(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // errno is set first so that a failed length check carries ENAMETOOLONG, just as a failed bind
  // carries its own errno.
  errno = ENAMETOOLONG;
  // The strict less-than leaves room for the terminating NUL, which the zeroed address already
  // holds after the copy.
  require_fixture(path.size() < sizeof address.sun_path, "bind a Unix socket at " + path);
  path.copy(address.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  require_fixture(fd >= 0, "open a Unix socket");
  // A successful bind creates the socket file in the tree, and that file stays after the
  // descriptor is closed.
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  // close may change errno, so bind's error is saved and put back before it is reported.
  const int bind_error = errno;
  ::close(fd);
  errno = bind_error;
  require_fixture(bound, "bind a Unix socket at " + path);
}

// A path of five levels of 250 characters: 1254 UTF-16 units, within Linux's limits.
std::string overlong_path() {
  std::string path;
  // level runs from 'a' to 'e', so each of the five levels is 250 copies of one letter and the
  // whole name passes 1023 units.
  for (char level = 'a'; level < 'f'; ++level) path += std::string(250, level) + "/";
  return path + "x";
}

std::vector<Refusal> main_module_refusals() {
  // For cases where a tree holding only main.dll is enough.
  const auto nothing_else = [](const std::string&) {};
  // In MainDotDotLevel, 'sub' does not exist, so the refusal must come from the name rule, not
  // from following the path.
  return {
      {"MainMissing", nothing_else, "nope.dll", "main module 'nope.dll' not found in"},
      {"MainIsDirectory", [](const std::string& app) { std::filesystem::create_directory(app + "/sub"); },
       "sub", "main module 'sub' is not a regular file"},
      {"MainIsFifo", [](const std::string& app) { make_fifo(app + "/pipe.dll"); }, "pipe.dll",
       "main module 'pipe.dll' is not a regular file"},
      {"MainDotDotLevel", nothing_else, "sub/../main.dll",
       "main module 'sub/../main.dll': the name has a '.' or '..' level"},
  };
}

std::vector<Refusal> name_refusals() {
  // Each case keeps main.dll as the main module, so the refusal comes from another name in the
  // tree.
  return {
      {"NameOverlong", [](const std::string& app) { write_file(app + "/" + overlong_path(), "x"); },
       "main.dll", "the name is longer than 1023 UTF-16 units"},
      // A level is checked before it is joined: a backslash in a Linux name must not become one.
      {"FileNameWithBackslash", [](const std::string& app) { write_file(app + "/a\\b.txt", "x"); }, "main.dll",
       "a\\b.txt': the name contains '\\', which Windows does not allow"},
      {"DirectoryNameEndingWithSpace", [](const std::string& app) { write_file(app + "/dir /x", "x"); },
       "main.dll", "dir ': the name ends a level with a dot or a space"},
      {"NameNotUtf8", [](const std::string& app) { write_file(app + "/caf\xE9.txt", "x"); }, "main.dll",
       "caf\xE9.txt': the name is not valid UTF-8"},
      {"FilesDifferingInCase",
       [](const std::string& app) {
         // Linux names are case-sensitive, so both files exist side by side and only the packer
         // can see the clash.
         write_file(app + "/Readme.txt", "1");
         write_file(app + "/README.TXT", "2");
       },
       "main.dll", "'README.TXT' and 'Readme.txt' differ only in case"},
  };
}

std::vector<Refusal> file_refusals() {
  return {
      {"UnreadableFile",
       [](const std::string& app) {
         write_file(app + "/secret.bin", "x");
         // The file keeps its name in the listing, but opening it fails with EACCES.
         take_permissions(app + "/secret.bin");
       },
       "main.dll", "secret.bin': Permission denied", true},
      {"UnreadableDirectory",
       [](const std::string& app) {
         write_file(app + "/closed/x", "x");
         // The directory itself becomes unreadable, so the message names 'closed', not 'closed/x'.
         take_permissions(app + "/closed");
       },
       "main.dll", "closed': Permission denied", true},
      {"Fifo", [](const std::string& app) { make_fifo(app + "/pipe"); }, "main.dll",
       "pipe' is a fifo; only regular files and directories can be packed"},
      {"Socket", [](const std::string& app) { make_socket(app + "/socket"); }, "main.dll",
       "socket' is a socket; only regular files and directories can be packed"},
      {"DeviceBehindSymlink", [](const std::string& app) { make_symlink("/dev/null", app + "/null"); },
       "main.dll", "null' is a character device; only regular files and directories can be packed"},
      {"SymlinkToItself", [](const std::string& app) { make_symlink("loop", app + "/loop"); }, "main.dll",
       "symlink loop at '"},
      {"SymlinkToEnclosingDirectory",
       [](const std::string& app) {
         std::filesystem::create_directory(app + "/sub");
         // '..' from app/sub leads to app, which would loop forever if it were followed.
         make_symlink("..", app + "/sub/up");
       },
       "main.dll", "sub/up': it leads back to an enclosing directory"},
      {"DanglingSymlink", [](const std::string& app) { make_symlink("missing.dll", app + "/gone.dll"); },
       "main.dll", "dangling symlink '"},
      {"DanglingMainModule",
       [](const std::string& app) {
         // main.dll is swapped for a dangling link, so the message must show both the link and its
         // target.
         std::filesystem::remove(app + "/main.dll");
         make_symlink("missing.dll", app + "/main.dll");
       },
       "main.dll", "main.dll' -> 'missing.dll'"},
  };
}

class PackRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(PackRefusal, ExplainsInOneLineAndLeavesNoOutput) {
  const Refusal& refusal = GetParam();
  const TempDir dir;
  const std::string app = dir / "app";
  // Every case starts with a main.dll; make_tree may replace it.
  write_file(app + "/main.dll", "MZ");
  refusal.make_tree(app);
  // The empty output directory lets the last check see that nothing was left behind, not even a
  // temporary file.
  std::filesystem::create_directory(dir / "out");
  ToolOptions options;
  options.without_permission_override = refusal.needs_unreadable_files;

  const ToolRun run =
      run_tool({"pack", app, "--main", refusal.main_module, "-o", dir / "out/app.bin"}, options);
  // When the override cannot be dropped, the unreadable files would be read, so the case cannot be
  // checked.
  if (run.exit_status == cannot_drop_override_status)
    GTEST_SKIP() << "cannot give up root's permission override";

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, StartsWith("zobrin-onefile: error: "));
  EXPECT_THAT(run.err, HasSubstr(refusal.message));
  EXPECT_THAT(run.err, EndsWith("\n"));
  // Together with EndsWith, a single newline means the whole error is one line.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(tree_listing(dir / "out"), ElementsAre());
}

std::string refusal_name(const ::testing::TestParamInfo<Refusal>& info) { return info.param.description; }

// The three tables share one test; each prefix becomes part of the test names.
INSTANTIATE_TEST_SUITE_P(MainModule, PackRefusal, ::testing::ValuesIn(main_module_refusals()), refusal_name);
INSTANTIATE_TEST_SUITE_P(Names, PackRefusal, ::testing::ValuesIn(name_refusals()), refusal_name);
INSTANTIATE_TEST_SUITE_P(Files, PackRefusal, ::testing::ValuesIn(file_refusals()), refusal_name);

TEST(PackApplicationDirectory, MissingOrNotADirectoryIsRefused) {
  const TempDir dir;
  write_file(dir / "file", "x");
  // A missing path and a plain file each fail before any tree is collected, with no --main check
  // involved.
  for (const auto& [app, message] : {std::pair{dir / "missing", "cannot read application directory '"},
                                     std::pair{dir / "file", "' is not a directory"}}) {
    const ToolRun run = run_tool({"pack", app, "--main", "main.dll", "-o", dir / "out.bin"});
    EXPECT_EQ(run.exit_status, 1) << app;
    EXPECT_THAT(run.err, HasSubstr(message));
    // The output path is in the temporary directory itself, and it must not exist after the
    // refusal.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
  }
}

}  // namespace
}  // namespace onefile::test
