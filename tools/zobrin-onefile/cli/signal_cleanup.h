// Keeps Ctrl-C and termination requests from leaving temporary output files behind.
#pragma once

namespace onefile::cli {

// From now on, SIGINT, SIGTERM and SIGHUP remove the temporary files of pending outputs and
// then end the process as the signal would have. Ending at once matters: unwinding normally
// would first wait for zstd's running jobs, which at high levels can take a minute.
void remove_temp_outputs_on_termination_signals();

}  // namespace onefile::cli
