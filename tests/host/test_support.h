// Helpers shared by the host tests: scratch directories, files, and running the built tool.
#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace onefile::test {

// Stops the test as a fixture error when `done` is false, naming `what` and errno's reason: a
// test whose inputs could not be made must never blame the code under test for it.
void require_fixture(bool done, const std::string& what);

// A fresh directory under /tmp, removed with everything in it when destroyed. Always /tmp,
// whatever TMPDIR says and wherever the checkout lies: paths inside it stay short enough for
// Unix sockets (at most 107 bytes).
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return path_; }
  // The path of `relative` inside this directory.
  std::string operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

 private:
  std::string path_;
};

// Writes `content` to `path`, creating missing parent directories.
void write_file(const std::string& path, std::string_view content);

// The whole content of `path`; fails the test when it cannot be read.
std::string read_file(const std::string& path);

// Every file and directory below `dir`, as sorted relative paths ("sub", "sub/x.txt").
std::vector<std::string> tree_listing(const std::string& dir);

// `size` bytes that do not compress, the same for the same `seed`.
std::string random_bytes(std::size_t size, unsigned seed);

// `size` bytes of word salad that compresses well, the same for the same `seed`.
std::string compressible_text(std::size_t size, unsigned seed);

struct ToolRun {
  int exit_status;  // -1 when the tool did not exit normally
  int end_signal;   // the signal that ended the tool, or 0
  std::string out;
  std::string err;       // empty when stderr went to a terminal
  std::string terminal;  // what was written to the terminal, if stderr was one
};

struct ToolOptions {
  // Runs the tool without root's power to read and search files whatever their permissions,
  // so that unreadable files are unreadable even when the tests run as root.
  bool without_permission_override = false;
  // Connects stderr to a pseudo-terminal instead of a file.
  bool stderr_on_terminal = false;
  // When set, sends `interrupt_signal` to the tool as soon as this returns true (polled while it
  // runs).
  std::function<bool()> interrupt_when;
  int interrupt_signal = SIGINT;
  // Variables set in the tool's environment, on top of this process's own.
  std::vector<std::pair<std::string, std::string>> environment;
  // The program to run instead of the built tool (a copy of it elsewhere), when not empty.
  std::string program;
  // Where standard output goes instead of being captured (`out` stays empty), when not empty.
  std::string stdout_path;
};

// Exit status of a child that could not give up root's permission override; the test skips.
inline constexpr int cannot_drop_override_status = 125;

// The path of the built zobrin-onefile.
std::string tool_path();

// Runs the built zobrin-onefile with `arguments` and waits for it.
ToolRun run_tool(const std::vector<std::string>& arguments, const ToolOptions& options = {});

}  // namespace onefile::test
