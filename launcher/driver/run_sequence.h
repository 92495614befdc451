// The launcher's run from entry to exit status.
#pragma once

#include <cstdint>

// Runs every phase in its fixed order and returns the exit status: in the parent role the
// child's (or 1 when it cannot be read), in the child role what `run_code` returns. Every
// failure ends the process from inside the failing phase.
//   1 take argc/argv   2 drop the current directory from the DLL search   3 read the build
//   configuration from the payload section (a GUI-subsystem launcher whose configuration allows
//   it: allow the error dialog, titled with the product)   4 decide the role (taking the child marker out of
//   the environment first)   5 parent: fresh protocol variables   6 expand the target
//   directory's path spec   7 report a failed expansion   8 make it absolute
//   9 parent: console control handler, then the splash when one is configured (it follows the
//   child once 17 has started it)   10 parent: open the payload reader   11 parent: open the
//   writing phase (interrupt/)   12 parent: hand the run record to the clean-up   13 parent:
//   create the target directory held, and hand the hold to the clean-up   14 parent: unpack,
//   pipelined   15 parent: close the reader   16 parent: export variables for the child (the
//   child marker among them)   17 parent: launch the child bound to this process (ending the
//   writing phase), sweep while it runs, wait, clean up what the run created   18 parent:
//   return the status
//   K a cached launcher (after 3, whose configuration names a content id): expands and makes
//   absolute the cache directory's path (6 to 8), then cache/cached_run.h (which shows the
//   splash on a start that unpacks); no role, no child
//   C child (after 8): hold the target directory, run the main module named by the
//   configuration; the child never opens the payload reader, so it holds no decoder memory
//   while the application runs
int run_launcher(int argc, wchar_t** argv);
