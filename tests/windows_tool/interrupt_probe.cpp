// The Windows build tool in a real console: with its standard error on the console it draws its
// progress bar there, and interrupted by Ctrl+C while it compresses it must end at once with
// STATUS_CONTROL_C_EXIT and leave no work directory, no temporary output and no output.
//
// Wine gives a console only to a program started from a terminal, so ctest runs this program in
// a pseudo-terminal (tests/console/in_terminal.sh); there GenerateConsoleCtrlEvent(CTRL_C_EVENT,
// 0) reaches every process of the console, this one included, which survives it as a shell
// would. Wine refuses CTRL_BREAK_EVENT and cannot close a console window, so Ctrl+C is the event
// tested; the tool handles all of them with the same handler.
//
//   interrupt_probe.exe TOOL TEMPLATE ICON WORK_DIR
// Prints what it checked; exits 0 when everything held, 1 when not.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "console_session.h"
#include "probe_checks.h"

namespace {

constexpr DWORD control_c_exit = 0xC000013A;  // STATUS_CONTROL_C_EXIT
// Long enough for the work directory and the progress bar to appear on a loaded machine; the
// compression at level 19 of the data below takes far longer than this on 2 cores, so the event
// comes while it runs.
constexpr DWORD appear_limit_ms = 60000;
constexpr DWORD poll_ms = 50;
// The tool must end at once: unwinding would first wait for zstd's running jobs.
constexpr DWORD end_limit_ms = 5000;
// Compressible but not trivially so: several jobs of zstd's at level 19 keep it busy.
constexpr std::size_t data_bytes = 48u << 20;

BOOL WINAPI survive_console_events(DWORD) { return TRUE; }

std::string generated_data() {
  std::string data;
  data.reserve(data_bytes);
  std::uint64_t state = 11;
  while (data.size() < data_bytes) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const unsigned word = static_cast<unsigned>(state >> 52) % 4000;
    data += "w" + std::to_string(word) + (word % 7 == 0 ? "\n" : " ");
  }
  return data;
}

// Whether `directory` holds anything besides "." and "..".
bool holds_anything(const std::wstring& directory) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool any = false;
  do {
    const std::wstring name = found.cFileName;
    any = any || (name != L"." && name != L"..");
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return any;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    std::fputs("usage: interrupt_probe TOOL TEMPLATE ICON WORK_DIR\n", stderr);
    return 2;
  }
  const std::wstring tool = argv[1], template_path = argv[2], icon = argv[3];
  SetConsoleCtrlHandler(survive_console_events, TRUE);
  // A directory of this run's own, so that nothing an earlier run left can pass for the tool's.
  CreateDirectoryW(argv[4], nullptr);
  const std::wstring work = std::wstring(argv[4]) + L"\\run-" + std::to_wstring(GetCurrentProcessId());

  const std::wstring app = work + L"\\app", temp = work + L"\\temp", out = work + L"\\out";
  for (const std::wstring& directory : {work, app, temp, out}) CreateDirectoryW(directory.c_str(), nullptr);
  write_file(app + L"\\main.dll", "MZ stand-in main module");
  write_file(app + L"\\data.bin", generated_data());
  // The tool's work directory goes below TEMP (TMP first), where this program can watch it.
  SetEnvironmentVariableW(L"TMP", temp.c_str());
  SetEnvironmentVariableW(L"TEMP", temp.c_str());

  std::wstring line = L"\"" + tool + L"\" build \"" + app + L"\" --main main.dll -o \"" + out +
                      L"\\app.exe\" --template \"" + template_path + L"\" --icon \"" + icon +
                      L"\" --level 19 --threads 2";
  // The tool's standard streams are the console's, as when a user starts it from cmd.exe.
  const HANDLE input = open_console(L"CONIN$"), screen = open_console(L"CONOUT$");
  PROCESS_INFORMATION process;
  if (!start_in_console(tool, line, input, screen, process)) {
    std::printf("FAILED: cannot start the tool (error %lu)\n", GetLastError());
    return 1;
  }
  CloseHandle(process.hThread);

  bool working = false, drawn = false;
  for (DWORD waited = 0; waited < appear_limit_ms && !(working && drawn); waited += poll_ms) {
    if (WaitForSingleObject(process.hProcess, poll_ms) == WAIT_OBJECT_0) break;
    working = holds_anything(temp);
    drawn = screen_text(screen).find(L" MiB") != std::wstring::npos;
  }
  check(working, "the tool made its work directory in TEMP and was still compressing");
  check(drawn, "the tool drew its progress bar in the console");
  check(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0, "Ctrl+C sent to the console");

  const bool ended = WaitForSingleObject(process.hProcess, end_limit_ms) == WAIT_OBJECT_0;
  check(ended, "the tool ended at once");
  if (!ended) TerminateProcess(process.hProcess, 1);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  std::printf("exit status 0x%08lX\n", status);
  check(status == control_c_exit, "the tool ended with STATUS_CONTROL_C_EXIT");
  CloseHandle(process.hProcess);
  CloseHandle(input);
  CloseHandle(screen);
  check(!holds_anything(temp), "no work directory or temporary output left in TEMP");
  check(!holds_anything(out), "no output, partial or whole");
  // The application goes; what the tool left (on a failure) stays for a look.
  DeleteFileW((app + L"\\main.dll").c_str());
  DeleteFileW((app + L"\\data.bin").c_str());
  for (const std::wstring& directory : {app, temp, out, work}) RemoveDirectoryW(directory.c_str());
  return failed_checks() == 0 ? 0 : 1;
}
