#include "diag/diag.h"

#include <cstdlib>

namespace {

void (*fatal_end_hook)() = nullptr;

}  // namespace

void set_fatal_end_hook(void (*hook)()) { fatal_end_hook = hook; }

void run_fatal_end_hook() {
  if (fatal_end_hook != nullptr) fatal_end_hook();
}

void fatal_error(const char* message) {
  run_fatal_end_hook();
  const message_piece line[] = {{message, nullptr}};
  write_message_line(message_stream::output, line, 1);
  std::exit(fatal_exit_status);
}

void fatal_path_error(const char* before, const wchar_t* path, const char* after) {
  run_fatal_end_hook();
  const message_piece line[] = {{before, nullptr}, {nullptr, path}, {after, nullptr}};
  write_message_line(message_stream::error, line, 3);
  std::exit(fatal_exit_status);
}

void spec_expansion_failed(const wchar_t* spec) {
  run_fatal_end_hook();
  const message_piece line[] = {{"Error, couldn't runtime expand spec '", nullptr}, {nullptr, spec}, {"'.", nullptr}};
  write_message_line(message_stream::error, line, 3);
  end_process(abrupt_exit_status);
}

void bound_violated() {
  run_fatal_end_hook();
  end_process(abrupt_exit_status);
}
