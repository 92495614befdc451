// Carries out the commands of zobrin-onefile.
#pragma once

#include "cli/command_line.h"

namespace onefile::cli {

// Runs `command`, printing its results on stdout, and for pack and build their progress bar (on
// a terminal) and summary line on stderr unless quiet. Throws OnefileError when the operation
// fails.
void run_command(const Command& command);

}  // namespace onefile::cli
