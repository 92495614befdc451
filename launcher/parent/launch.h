// Starting the launcher's own executable again as the child, and waiting for it.
#pragma once

#include <cstdint>

#include "parent/run_sweep.h"

// Exit status passed on when the child's own status cannot be read.
constexpr std::uint32_t unreadable_child_status = 1;

// Starts the child with the rebuilt command line, the launcher's standard handles, environment
// and current directory, unless an interrupt stopped the main thread first (then it never
// returns), and binds it to this process before it runs any code: started suspended, it is
// put into a job that ends it when the job's last handle, this process's, closes (so it ends
// with the launcher however the launcher ends), and only then resumed. Processes the
// application starts leave the job silently. Where the job cannot be made or the child put
// into it (a launcher in a job that allows neither nesting nor breakaway), the child runs
// unbound, as before, and nothing is said. Then ends the writing phase once the child's handle
// is known to the clean-up; starts the sweep (`sweep`, parent/run_sweep.h); waits for the
// child without a time limit (a splash follows the child meanwhile: splash/splash.h); cleans up
// (the sweep going on beside it for its exit allowance); and returns the child's 32-bit
// exit status (1 when it cannot be read). A child that cannot be started ends the run with
// "Error, couldn't launch child" and the system error; the unpacked directory then stays.
std::uint32_t launch_child(const sweep_inputs& sweep);
