// end_process for the launcher itself; the native test builds define their own.
#include <cstdio>
#include <cstdlib>

#include "diag/diag.h"
#include "platform/platform.h"

void end_process(int status) {
  std::fflush(nullptr);
  win.TerminateProcess(win.GetCurrentProcess(), static_cast<UINT>(status));
  // TerminateProcess on the own process does not return. Should it ever fail, _Exit ends the
  // process with the same status just as silently (ExitProcess underneath, no run-time message).
  std::_Exit(status);
}
