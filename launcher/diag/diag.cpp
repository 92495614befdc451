/*
 * Builds the portable fatal reports from message pieces and ends the process: plain and path
 * failures print one line and exit with status 2, while unexpandable specs and violated bounds end
 * through end_process with status 3.
 */
#include "diag/diag.h"

#include <cstdlib>

void fatal_error(const char* message) {
  const message_piece line[] = {{message, nullptr}};
  write_message_line(message_stream::output, line, 1);
  // std::exit runs the C run time's normal shutdown (atexit handlers, stream flushing), unlike the
  // end_process ends below.
  std::exit(fatal_exit_status);
}

void fatal_path_error(const char* before, const wchar_t* path, const char* after) {
  const message_piece line[] = {{before, nullptr}, {nullptr, path}, {after, nullptr}};
  write_message_line(message_stream::error, line, 3);
  std::exit(fatal_exit_status);
}

void spec_expansion_failed(const wchar_t* spec) {
  const message_piece line[] = {{"Error, couldn't runtime expand spec '", nullptr}, {nullptr, spec}, {"'.", nullptr}};
  write_message_line(message_stream::error, line, 3);
  end_process(abrupt_exit_status);
}

void bound_violated() {
  end_process(abrupt_exit_status);
}
