// The POSIX side of process.h.
#include "platform/process.h"

#include <limits.h>
#include <sched.h>
#include <unistd.h>

#include "platform/system_error.h"

namespace onefile::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::string own_executable_path() {
  // The kernel gives no path of more than PATH_MAX bytes for this link.
  std::string path(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length < 0) throw_last_error("cannot find this program's own path");
  path.resize(static_cast<std::size_t>(length));
  return path;
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) != 0; }

unsigned processor_count() {
  cpu_set_t processors;
  if (::sched_getaffinity(0, sizeof processors, &processors) != 0) return 1;
  const int count = CPU_COUNT(&processors);
  return count < 1 ? 1 : static_cast<unsigned>(count);
}

}  // namespace onefile::platform
