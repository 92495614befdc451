// What the commands print: results on standard output, messages, the progress bar and the
// summary on standard error, through platform::write_text so that every character shows.
#pragma once

#include <string_view>

namespace onefile::cli {

// Prints `text` (UTF-8) on standard output; throws OnefileError with the system's reason when it
// cannot be written (a full disk, a closed pipe): the results would be incomplete.
void print_to_stdout(std::string_view text);

// Prints `text` (UTF-8) on standard error. A failure goes unreported: standard error is where it
// would be reported.
void print_to_stderr(std::string_view text);

}  // namespace onefile::cli
