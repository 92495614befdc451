// The processors this process may run on, for the threads that share the parent's file work.
#pragma once

#include <cstddef>

// How many processors the process's affinity mask allows (the system's own count unless the
// process was restricted); 1 when the mask cannot be read.
std::size_t usable_processor_count();
