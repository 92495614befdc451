/*
 * A failed write to standard output throws a system error, while a failed write to stderr is
 * dropped, as stderr is where errors get reported.
 */
#include "cli/printing.h"

#include "platform/standard_streams.h"

namespace onefile::cli {

void print_to_stdout(std::string_view text) {
  platform::SystemError error;
  if (!platform::write_text(platform::StandardStream::output, text, error))
    platform::throw_system_error("cannot write the output", error);
}

void print_to_stderr(std::string_view text) {
  platform::SystemError ignored;
  platform::write_text(platform::StandardStream::error, text, ignored);
}

}  // namespace onefile::cli
