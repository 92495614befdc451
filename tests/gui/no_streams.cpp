// Starts a program with no standard streams, as Explorer starts a GUI program that is
// double-clicked (STARTF_USESTDHANDLES with null handles, nothing inherited), waits for it and
// writes "exit=<its 32-bit status in hex>" to standard output.
//   no_streams.exe PROGRAM [ARGUMENTS...]
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::wstring command_line;
  for (int i = 1; i < argc; ++i) command_line += (i > 1 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(argv[1], command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
    std::printf("not started: %lu\n", GetLastError());
    return 1;
  }
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(started.hProcess, &status);
  std::printf("exit=%08lx\n", status);
  return 0;
}
