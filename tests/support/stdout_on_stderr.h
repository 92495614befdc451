// The launcher writes some fatal messages to standard output (fatal_error), while a death test
// reads only standard error: a death test of such a message first sends standard output there.
#pragma once

#include <io.h>

#include <cstdio>

// Makes standard output write where standard error does, from here on in this process.
inline void stdout_to_stderr() {
  std::fflush(stdout);
  _dup2(_fileno(stderr), _fileno(stdout));
}
