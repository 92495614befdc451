// The mingw-w64 cross toolchain that `build` drives: found on PATH, run without a shell.
#pragma once

#include <string>
#include <vector>

namespace onefile {

struct CrossToolchain {
  std::string compiler;           // x86_64-w64-mingw32-g++-posix: compiles, assembles and links
  std::string resource_compiler;  // x86_64-w64-mingw32-windres
};

// Finds the toolchain's programs on PATH; throws OnefileError naming what is missing and the
// Debian packages that provide it.
CrossToolchain find_cross_toolchain();

// Runs `arguments` (program first) in `directory` and waits for it; its output goes to this
// program's streams. It runs in a process group of its own, registered to be killed by a
// termination signal (format/interrupt_cleanup.h), with TMPDIR set to `directory`, so that its
// own temporary files stay inside it. Throws OnefileError when it cannot start or does not end
// with status 0.
void run_tool(const std::vector<std::string>& arguments, const std::string& directory);

}  // namespace onefile
