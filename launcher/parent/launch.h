// Starting the child (the launcher's own executable again, or the application's program), and
// waiting for it.
#pragma once

#include <cstdint>

#include "application/child_process.h"
#include "parent/run_sweep.h"

// Starts the child bound to this process (application/child_process.h): with `program` null the
// launcher's own executable with the rebuilt command line (parent/command_line.h), else the
// program `program` (the main module's entry name) in the run directory `sweep.target` with
// build_program_command_line's. Then ends the writing phase once the child's handle is known to
// the clean-up; starts the sweep (`sweep`, parent/run_sweep.h); waits for the child without a
// time limit (a splash follows the child meanwhile: splash/splash.h); cleans up (the sweep going
// on beside it for its exit allowance); and returns the child's 32-bit exit status (1 when it
// cannot be read), once check_program_started has judged a program's (one that never ran is
// diagnosed before the clean-up, while its files are there, and reported after it). A child that cannot be
// started ends the run with start_bound_child's message; the unpacked directory then stays.
std::uint32_t launch_child(const sweep_inputs& sweep, const wchar_t* program = nullptr);
