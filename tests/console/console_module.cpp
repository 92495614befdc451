// Main module of the console tests' application.
//
//   run_code(argv), argv[1] choosing what it does:
//     talk STATUS   writes a line to standard output and one to standard error, reads one line
//                   from standard input and writes it back, then returns STATUS (in any base
//                   wcstoul accepts)
//     wait MARKER   writes "<its process id>|<its own path>" into the file MARKER (in one
//                   rename, so that a reader never sees half of it), then sleeps for a minute:
//                   long enough to be interrupted
// Built as a program (ZOBRIN_CONSOLE_PROGRAM: console_program.exe), the same runs from wmain,
// with its own path as the module path.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

int talk(unsigned long status) {
  std::printf("console module output\n");
  std::fflush(stdout);
  std::fprintf(stderr, "console module error output\n");
  std::fflush(stderr);
  wchar_t line[256] = L"";
  if (std::fgetws(line, 256, stdin) == nullptr) std::wcscpy(line, L"(nothing)\n");
  std::wprintf(L"console module read: %ls", line);
  std::fflush(stdout);
  return static_cast<int>(status);
}

int wait(const std::wstring& marker, const wchar_t* module_path) {
  const std::wstring text = std::to_wstring(GetCurrentProcessId()) + L"|" + module_path;
  const std::wstring partial = marker + L".partial";
  const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(file);
  MoveFileW(partial.c_str(), marker.c_str());
  Sleep(60000);
  return 99;
}

}  // namespace

extern "C" __declspec(dllexport) int run_code(int argc, wchar_t** argv, const wchar_t* module_path) {
  if (argc == 3 && std::wcscmp(argv[1], L"talk") == 0) return talk(std::wcstoul(argv[2], nullptr, 0));
  if (argc == 3 && std::wcscmp(argv[1], L"wait") == 0) return wait(argv[2], module_path);
  return 64;
}

#ifdef ZOBRIN_CONSOLE_PROGRAM
#include "program_entry.h"
#endif
