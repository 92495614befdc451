// The child's command line: the launcher's own arguments, rebuilt so that the child's split
// (by the platform's rules) gives every one of them back unchanged, with argument 0 replaced by
// the launcher's module path.
#pragma once

#include <cstddef>

#include "application/child_process.h"
#include "text/wide_text.h"

// A command line being built in a fixed buffer. Every append that would not fit together with
// the terminating NUL ends the run silently.
struct command_line_builder {
  wchar_t* text;
  std::size_t capacity;
  std::size_t used;
};

// Starts an empty line in `text` (`capacity` >= 1 units).
command_line_builder start_command_line(wchar_t* text, std::size_t capacity);

// Appends one argument: a separating space unless it is the first, then the argument itself
// when it holds none of space, tab, line feed, vertical tab and double quote and is not empty,
// else its quoted form ("" for an empty argument).
void append_argument(command_line_builder& line, const wchar_t* argument);

// Writes the launcher's module path as the system reports it into `path` (path_capacity
// units): the child's executable and argument 0. A missing or truncated module path ends the
// run silently (read_own_module_path).
void read_child_executable_path(wchar_t* path);

// Builds into `line` (command_line_capacity units) this process's command line with argument 0
// replaced by `executable`.
void build_child_command_line(const wchar_t* executable, wchar_t* line);
