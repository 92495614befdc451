// What the tool needs to know about its own process: its arguments, its executable, its
// standard error and the processors it may use.
#pragma once

#include <string>
#include <vector>

namespace onefile::platform {

// The command-line arguments after the program name, as UTF-8. On POSIX they are `argv` as
// given; on Windows they are read as UTF-16 from the process's command line (`argv` holds them
// in the ANSI code page, which loses characters), and a unit that has no UTF-8 form (an
// unpaired surrogate) becomes U+FFFD.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// The full path of this program's executable; throws OnefileError when it cannot be found.
std::string own_executable_path();

// Whether standard error is a terminal (a Windows console), where a progress bar can redraw.
bool stderr_is_terminal();

// How many processors this process may run on; at least 1.
unsigned processor_count();

}  // namespace onefile::platform
