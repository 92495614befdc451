/*
 * Provides the host tests' helpers: scratch directories under /tmp that are removed with their
 * contents, whole-file reads and writes, byte and text generators that give the same output for
 * the same seed, and run_tool. run_tool forks, redirects the child's standard streams to files in
 * its own scratch directory, to a pseudo-terminal or to a path the caller names, and optionally
 * drops root's permission override, sets environment variables and interrupts the child when a
 * predicate turns true. It then records the exit status or the ending signal and reads back the
 * captured output. Failures in preparing inputs throw through require_fixture, while a file that
 * cannot be read fails the current test.
 */
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace onefile::test {

namespace fs = std::filesystem;

void require_fixture(bool done, const std::string& what) {
  // The exception ends the test as an error with this text; errno is read here, so callers pass
  // the failing call's result directly.
  if (!done) throw std::runtime_error("fixture error: cannot " + what + ": " + std::strerror(errno));
}

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/zobrin-host-test-XXXXXX";
  require_fixture(::mkdtemp(pattern) != nullptr, "create a scratch directory in /tmp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors are dropped so the destructor never throws; links are skipped because fs::permissions
  // follows them and would change whatever they point to, possibly outside this directory.
  std::error_code ignored;
  // Tests take permissions away; give them back so that everything can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored))
    if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  // remove_all deletes links themselves, not their targets.
  fs::remove_all(path_, ignored);
}

void write_file(const std::string& path, std::string_view content) {
  // This lets callers write `dir / "app/sub/data.bin"` without creating `app/sub` first.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  require_fixture(out.good(), "write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // EXPECT, not ASSERT: the test is marked failed but goes on with whatever was read, possibly an
  // empty string.
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> tree_listing(const std::string& dir) {
  std::vector<std::string> paths;
  // Directory links are listed but not descended into, because the iterator does not follow them
  // by default.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
    paths.push_back(fs::relative(entry.path(), dir).string());
  // Iteration order is unspecified, so the listing is sorted before tests compare it.
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string random_bytes(std::size_t size, unsigned seed) {
  // mt19937's output sequence is fixed by the standard, so the same seed gives the same bytes on
  // every platform; each byte keeps the low 8 bits of one draw.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

std::string compressible_text(std::size_t size, unsigned seed) {
  static const char* const words[] = {"alpha ",  "beta ",   "gamma ", "delta ", "launcher ",
                                      "module ", "window ", "frame ", "entry ", "zobrin\n"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += words[random() % std::size(words)];
  // The loop overshoots by up to one word, and the cut may end mid-word.
  text.resize(size);
  return text;
}

namespace {

// Gives up CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH for good, for this process and what it
// executes; a no-op for a user other than root.
bool drop_permission_override() {
  if (::geteuid() != 0) return true;
  // The second drop runs only if the first succeeded; either failure makes the child exit with
  // cannot_drop_override_status.
  return ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
         ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
}

// Opens a pseudo-terminal; returns the controlling side and sets `follower` to the other.
int open_terminal(std::string& follower) {
  // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal; grantpt
  // and unlockpt must succeed before the other side can be opened.
  const int leader = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (leader < 0 || ::grantpt(leader) != 0 || ::unlockpt(leader) != 0)
    throw std::runtime_error("cannot open a pseudo-terminal");
  follower = ::ptsname(leader);
  return leader;
}

std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  // A pseudo-terminal reports EIO once the other side is closed and drained.
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

}  // namespace

std::string tool_path() { return ZOBRIN_ONEFILE_PATH; }

// The child opens its output files after fork, so the parent keeps no descriptors for them and
// only reads the files once the child has ended.
ToolRun run_tool(const std::vector<std::string>& arguments, const ToolOptions& options) {
  const TempDir capture;
  const std::string out_path = capture / "out", err_path = capture / "err";
  std::string terminal_path;
  const int terminal = options.stderr_on_terminal ? open_terminal(terminal_path) : -1;

  std::vector<char*> argv;
  std::string program = options.program.empty() ? tool_path() : options.program;
  argv.push_back(program.data());
  // execv takes a null-terminated array of mutable char pointers; the copies keep those strings
  // alive and writable until the exec.
  std::vector<std::string> copies(arguments);
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    const std::string& out_target = options.stdout_path.empty() ? out_path : options.stdout_path;
    const int out = ::open(out_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = options.stderr_on_terminal ? ::open(terminal_path.c_str(), O_RDWR)
                                               : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    // Exit status 127 also marks an execv that failed, so the test sees a status instead of a
    // second copy of itself running on.
    if (out < 0 || err < 0 || in < 0) ::_exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    if (options.without_permission_override && !drop_permission_override())
      ::_exit(cannot_drop_override_status);
    // setenv runs only in the child, so the test process's own environment never changes.
    for (const auto& [name, value] : options.environment) ::setenv(name.c_str(), value.c_str(), 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // exit_status stays -1 and end_signal stays 0 unless waitpid's status says otherwise.
  ToolRun run{-1, 0, "", "", ""};
  int status = 0;
  if (options.interrupt_when) {
    constexpr std::chrono::milliseconds poll_interval{5};
    // Polls every 5 ms without blocking; if the child ends before the predicate turns true, the
    // loop ends with its status already collected.
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (options.interrupt_when()) {
        ::kill(child, options.interrupt_signal);
        ::waitpid(child, &status, 0);
        break;
      }
      std::this_thread::sleep_for(poll_interval);
    }
  } else {
    ::waitpid(child, &status, 0);
  }
  // The terminal buffers far more than a short run draws, so reading it afterwards is enough.
  if (terminal >= 0) {
    run.terminal = drain(terminal);
    ::close(terminal);
  }
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.end_signal = WTERMSIG(status);
  // With `stdout_path` set, the output stays at that path for the caller to read, and `out` stays
  // empty.
  if (options.stdout_path.empty()) run.out = read_file(out_path);
  if (!options.stderr_on_terminal) run.err = read_file(err_path);
  return run;
}

}  // namespace onefile::test
