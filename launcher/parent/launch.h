// Starting the launcher's own executable again as the child, and waiting for it.
#pragma once

#include <cstdint>

// Exit status passed on when the child's own status cannot be read.
constexpr std::uint32_t unreadable_child_status = 1;

// Starts the child with the rebuilt command line, the launcher's standard handles, environment
// and current directory, unless an interrupt stopped the main thread first (then it never
// returns); ends the writing phase once the child's handle is known to the clean-up; waits for
// it without a time limit (a splash follows the child meanwhile: splash/splash.h); removes the target directory; and returns the child's 32-bit exit
// status (1 when it cannot be read). A child that cannot be
// started ends the run with "Error, couldn't launch child" and the system error; the unpacked
// directory then stays.
std::uint32_t launch_child();
