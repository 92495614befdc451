// The launcher's run from entry to exit status.
#pragma once

#include <cstdint>

// Runs every phase in its fixed order and returns the exit status: in the parent role the
// child's (or 1 when it cannot be read), in the child role what `run_code` returns. Every
// failure ends the process from inside the failing phase. Before phase 1, std::terminate is
// made to end the process like a violated bound (diag/diag.h), never through abort().
//   1 take argc/argv   2 drop the current directory from the DLL search   3 decide the role
//   (taking the child marker out of the environment first)
//   4 parent: fresh protocol variables   5 expand the target directory's path spec
//   6 report a failed expansion   7 make it absolute   8 parent: console control handler
//   9 open the payload reader   10 parent: open the writing phase (interrupt/)
//   11 set the clean-up flag   12 unpack (parent: pipelined; child: first name only)
//   13 parent: close the reader   14 parent: export variables for the child (the child marker
//   among them)   15 parent: launch (ending the writing phase), wait, clean up what the run
//   created   16 parent: return the status
//   C child: run the main module
int run_launcher(int argc, wchar_t** argv);
