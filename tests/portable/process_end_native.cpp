// end_process for the native build of the launcher's portable parts: the same immediate end
// with the same status, without Windows.
#include <cstdio>
#include <cstdlib>

#include "diag/diag.h"

void end_process(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}
