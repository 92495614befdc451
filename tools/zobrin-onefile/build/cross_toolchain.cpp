#include "build/cross_toolchain.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "format/interrupt_cleanup.h"
#include "format/onefile_error.h"

namespace onefile {
namespace {

// Where the compiler, assembler and linker put their own temporary files: the work directory,
// so that they go with it however the build ends.
constexpr const char* temporary_directory_variable = "TMPDIR";

std::optional<std::string> find_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t at = 0;
  while (at <= directories.size()) {
    const std::size_t end = std::min(directories.find(':', at), directories.size());
    const std::string directory = end > at ? directories.substr(at, end - at) : ".";
    const std::string candidate = directory + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return std::nullopt;
}

// This process's environment with `name` set to `value`.
std::vector<std::string> environment_with(const std::string& name, const std::string& value) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable)
    if (std::string_view(*variable).substr(0, name.size() + 1) != name + "=") environment.emplace_back(*variable);
  environment.push_back(name + "=" + value);
  return environment;
}

}  // namespace

CrossToolchain find_cross_toolchain() {
  const std::string compiler = "x86_64-w64-mingw32-g++-posix";
  const std::string resource_compiler = "x86_64-w64-mingw32-windres";
  const auto found_compiler = find_on_path(compiler);
  const auto found_resource_compiler = find_on_path(resource_compiler);
  if (!found_compiler || !found_resource_compiler)
    throw OnefileError("the mingw-w64 cross toolchain is missing: " +
                       (found_compiler ? resource_compiler : compiler) +
                       " is not on PATH (Debian packages g++-mingw-w64-x86-64-posix and "
                       "binutils-mingw-w64-x86-64 provide it)");
  return CrossToolchain{*found_compiler, *found_resource_compiler};
}

void run_tool(const std::vector<std::string>& arguments, const std::string& directory) {
  // Everything the child needs is prepared before the fork: between fork and exec it may only
  // make async-signal-safe calls.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = environment_with(temporary_directory_variable, directory);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  // Orphans of the tool (a linker whose driver was killed) become this process's children, so
  // that a termination signal's clean-up can reap them and know them gone.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  pid_t child;
  std::optional<KilledOnSignal> killed_on_signal;
  {
    // A termination signal waits until the child's group is registered for it.
    const TerminationSignalsHeld held;
    child = ::fork();
    if (child < 0) throw_errno("cannot start " + arguments[0]);
    if (child == 0) {
      // A group of its own: the tool and whatever it starts end together when this process
      // is told to end. The inherited handlers would clean up this process's outputs, so the
      // signals get their default actions back before they are let through.
      ::setpgid(0, 0);
      for (const int signal_number : termination_signals) ::signal(signal_number, SIG_DFL);
      ::pthread_sigmask(SIG_SETMASK, &held.previous_mask(), nullptr);
      if (::chdir(directory.c_str()) == 0) ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    // Set on both sides, so that the group exists whichever runs first.
    ::setpgid(child, child);
    killed_on_signal.emplace(child);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw_errno("cannot wait for " + arguments[0]);
  }
  // Members of its group that ended after it, orphaned and adopted here.
  while (::waitpid(-child, nullptr, WNOHANG) > 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw OnefileError(arguments[0] + " failed (" +
                       (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                          : "signal " + std::to_string(WTERMSIG(status))) +
                       ")");
}

}  // namespace onefile
