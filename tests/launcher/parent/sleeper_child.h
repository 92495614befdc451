// The sleeper (parent/sleeper.cpp, built next to the tests) as the child that launch_child
// starts: a GetModuleFileNameW for the call table that names it in place of the test program.
#pragma once

#include <windows.h>

#include <string>

#include "parent/run_sweep.h"
#include "process_runner.h"

inline DWORD WINAPI sleeper_module_path(HMODULE, LPWSTR path, DWORD size) {
  const std::wstring sleeper = own_directory() + L"\\sleeper.exe";
  if (sleeper.size() + 1 > size) return 0;
  sleeper.copy(path, sleeper.size());
  path[sleeper.size()] = L'\0';
  return static_cast<DWORD>(sleeper.size());
}

// What launch_child's sweep works with here: a spec whose last level is a fixed name, which
// makes no per-run shape, so the sweep takes nothing beside the tests' directories.
inline const sweep_inputs no_candidates = {L"{TEMP}\\onefile_target", {nullptr, nullptr}, L"C:\\onefile_target",
                                           nullptr};
