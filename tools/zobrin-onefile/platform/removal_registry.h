// The registry behind RemovedOnSignal (interrupt_cleanup.h), shared by both sides' handlers.
#pragma once

#include "platform/interrupt_cleanup.h"

namespace onefile::platform {

struct RegisteredPath {
  RemovedOnSignal::Kind kind;
  const char* path;         // UTF-8, terminated
  File::Native open_file;   // -1 when not known to be open
};

// Calls `remove` for each registered path. Uses no lock and no allocation, so it is
// async-signal-safe when `remove` is.
void for_each_registered_path(void (*remove)(const RegisteredPath& registered)) noexcept;

}  // namespace onefile::platform
