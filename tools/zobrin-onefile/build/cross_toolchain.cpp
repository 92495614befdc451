#include "build/cross_toolchain.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "format/onefile_error.h"

namespace onefile {
namespace {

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
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw_errno("cannot start " + arguments[0]);
  if (child == 0) {
    if (::chdir(directory.c_str()) == 0) ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw_errno("cannot wait for " + arguments[0]);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw OnefileError(arguments[0] + " failed (" +
                       (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                          : "signal " + std::to_string(WTERMSIG(status))) +
                       ")");
}

}  // namespace onefile
