// Keeps Ctrl-C and termination requests from leaving temporary output, work directories or
// running tools behind.
#pragma once

namespace onefile::cli {

// From now on, the termination signals (format/interrupt_cleanup.h) end the running child
// process groups and remove the registered temporary files and work directories, then end the
// process as the signal would have. Ending at once matters: unwinding normally would first
// wait for zstd's running jobs, which at high levels can take a minute.
void clean_up_on_termination_signals();

}  // namespace onefile::cli
