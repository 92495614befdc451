// Main module of the reliability tests' applications.
//
//   run_code(argc, argv): argv[1] is the exit status to return (decimal, default 0) and argv[2],
//   when given, a file that receives the module's own directory, so that a test can tell which
//   target directory each run used. The module sleeps 200 ms before it returns, long enough for
//   simultaneous launches to overlap.
#include <windows.h>

#include <cwchar>

namespace {

void report_directory(const wchar_t* report_path, const wchar_t* module_path) {
  const wchar_t* separator = std::wcsrchr(module_path, L'\\');
  const DWORD length = static_cast<DWORD>(separator ? separator - module_path : std::wcslen(module_path));
  const HANDLE report = CreateFileW(report_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (report == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(report, module_path, length * sizeof(wchar_t), &written, nullptr);
  CloseHandle(report);
}

}  // namespace

extern "C" __declspec(dllexport) int run_code(int argc, wchar_t** argv, const wchar_t* module_path) {
  Sleep(200);
  if (argc > 2) report_directory(argv[2], module_path);
  return argc > 1 ? static_cast<int>(std::wcstoul(argv[1], nullptr, 10)) : 0;
}
