// The POSIX side of process.h.
#include "platform/process.h"

#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "base/onefile_error.h"

namespace onefile::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::string own_executable_path() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw OnefileError("cannot find this program's own path: " + error.message());
  return self.string();
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) != 0; }

unsigned processor_count() {
  cpu_set_t processors;
  if (::sched_getaffinity(0, sizeof processors, &processors) != 0) return 1;
  const int count = CPU_COUNT(&processors);
  return count < 1 ? 1 : static_cast<unsigned>(count);
}

}  // namespace onefile::platform
