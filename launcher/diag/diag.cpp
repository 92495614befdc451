#include "diag/diag.h"

#include <cstdio>
#include <cstdlib>

void fatal_error(const char* message) {
  std::puts(message);
  std::exit(fatal_exit_status);
}

void spec_expansion_failed(const wchar_t* spec) {
  std::fprintf(stderr, "Error, couldn't runtime expand spec '%ls'.\n", spec);
  std::abort();
}

void bound_violated() { std::abort(); }
