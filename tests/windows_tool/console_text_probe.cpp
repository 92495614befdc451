// The Windows build tool's text in a real console whose code page is not UTF-8 (437, as on an
// English Windows): the names that list prints and the path that an error message quotes show
// as their characters, since the tool writes them to a console as UTF-16 (WriteConsoleW). Bytes
// written to a console the way the C run time writes them are decoded in its code page instead,
// which the probe checks first: without that, it could not tell the two apart.
//
// Wine gives a console only to a program started from a terminal, so ctest runs this program in
// a pseudo-terminal (tests/console/in_terminal.sh).
//
//   console_text_probe.exe TOOL WORK_DIR
// Prints what it checked; exits 0 when everything held, 1 when not.
#include <windows.h>

#include <cstdio>
#include <string>

#include "console_session.h"
#include "probe_checks.h"

namespace {

constexpr UINT code_page_437 = 437;
constexpr DWORD tool_limit_ms = 60000;
// Cyrillic and Greek: characters that code page 437 does not have.
const std::wstring name = L"\u041a\u044d\u0448-\u03b1\u03b2\u03b3.txt";
const char name_utf8[] = "\xd0\x9a\xd1\x8d\xd1\x88-\xce\xb1\xce\xb2\xce\xb3.txt";

// Runs the tool with `arguments` in this console and returns its exit status (-1 when it could
// not be started or did not end in time).
long run_tool(const std::wstring& tool, const std::wstring& arguments, HANDLE input, HANDLE screen) {
  PROCESS_INFORMATION process;
  if (!start_in_console(tool, L"\"" + tool + L"\" " + arguments, input, screen, process)) return -1;
  CloseHandle(process.hThread);
  DWORD status = 0;
  const bool ended = WaitForSingleObject(process.hProcess, tool_limit_ms) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(process.hProcess, 1);
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  return ended ? static_cast<long>(status) : -1;
}

bool shows(HANDLE screen, const std::wstring& text) { return screen_text(screen).find(text) != std::wstring::npos; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: console_text_probe TOOL WORK_DIR\n", stderr);
    return 2;
  }
  const std::wstring tool = argv[1];
  CreateDirectoryW(argv[2], nullptr);
  const std::wstring work = std::wstring(argv[2]) + L"\\run-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring app = work + L"\\app";
  for (const std::wstring& directory : {work, app}) CreateDirectoryW(directory.c_str(), nullptr);
  write_file(app + L"\\main.dll", "MZ stand-in main module");
  write_file(app + L"\\" + name, "a name beyond code page 437");

  const HANDLE input = open_console(L"CONIN$"), screen = open_console(L"CONOUT$");
  check(screen != INVALID_HANDLE_VALUE, "this program has a console");
  check(SetConsoleOutputCP(code_page_437) != 0, "the console's output code page is 437");
  DWORD written = 0;
  WriteFile(screen, name_utf8, sizeof name_utf8 - 1, &written, nullptr);
  check(!shows(screen, name), "UTF-8 bytes written to the console do not show the name (code page 437 decodes them)");

  check(run_tool(tool, L"pack \"" + app + L"\" --main main.dll -o \"" + work + L"\\data.bin\" --quiet", input,
                 screen) == 0,
        "the tool packed the application");
  check(run_tool(tool, L"list \"" + work + L"\\data.bin\"", input, screen) == 0, "list ended with status 0");
  check(shows(screen, L"  " + name), "list shows the name in the console");
  const std::wstring missing = work + L"\\" + name + L"\\missing.bin";
  check(run_tool(tool, L"verify \"" + missing + L"\"", input, screen) == 1, "verify of a missing file ended with status 1");
  check(shows(screen, L"zobrin-onefile: error: " + missing + L": cannot open"),
        "the error message shows the whole path in the console");

  CloseHandle(input);
  CloseHandle(screen);
  for (const std::wstring& file : {app + L"\\main.dll", app + L"\\" + name, work + L"\\data.bin"})
    DeleteFileW(file.c_str());
  for (const std::wstring& directory : {app, work}) RemoveDirectoryW(directory.c_str());
  return failed_checks() == 0 ? 0 : 1;
}
