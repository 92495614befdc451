// The entry of a test main module built as a program (report_program.exe, console_program.exe):
// included after the module's run_code, it calls it with the program's own path as the module
// path, as a launcher's child calls a DLL's.
#pragma once

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  static wchar_t own[32768];
  GetModuleFileNameW(nullptr, own, 32768);
  return run_code(argc, argv, own);
}
