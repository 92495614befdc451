#include "diag/diag.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

void fatal_error(const char* message) {
  std::puts(message);
  std::exit(fatal_exit_status);
}

void spec_expansion_failed(const wchar_t* spec) {
  std::fprintf(stderr, "Error, couldn't runtime expand spec '%ls'.\n", spec);
  end_process(abrupt_exit_status);
}

void bound_violated() { end_process(abrupt_exit_status); }

void end_silently_on_terminate() { std::set_terminate(bound_violated); }
