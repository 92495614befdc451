// Running the launcher's whole run sequence inside a death test, as if this program had been
// started with a given command line, its temporary directory pointing at a test's own.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <string>

#include "driver/run_sequence.h"
#include "platform/platform.h"
#include "stdout_on_stderr.h"

inline wchar_t started_command_line[128];

// Sets TMP and TEMP to `temp`, makes GetCommandLineW return `command_line`, sends standard
// output to standard error (death tests read only that), splits the command line, lets
// `inject` replace entries of the call table (after the split, so that a refused module load
// cannot refuse it) and ends the process with run_launcher's status.
[[noreturn]] inline void run_launcher_started_as(const wchar_t* command_line, const std::wstring& temp,
                                                 void (*inject)()) {
  SetEnvironmentVariableW(L"TMP", temp.c_str());
  SetEnvironmentVariableW(L"TEMP", temp.c_str());
  std::wcsncpy(started_command_line, command_line, std::size(started_command_line) - 1);
  win.GetCommandLineW = +[]() -> LPWSTR { return started_command_line; };
  stdout_to_stderr();
  int argc = 0;
  wchar_t** argv = real_windows_api.CommandLineToArgvW(win.GetCommandLineW(), &argc);
  inject();
  std::exit(run_launcher(argc, argv));
}
