// hello: a small application for the launcher. It shows what a main module sees when it runs
// from a launcher: its arguments, the program the user started, the directory it was unpacked
// into, and a data file shipped beside it. Its exit status is chosen on the command line.
//
//   hello.exe [--exit STATUS] [ARGUMENT...]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring environment_variable(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD length = GetEnvironmentVariableW(name, value, sizeof value / sizeof value[0]);
  return length > 0 && length < sizeof value / sizeof value[0] ? std::wstring(value, length) : L"(not set)";
}

std::string file_content(const std::wstring& path) {
  std::FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return "(cannot open " + utf8(path) + ")\n";
  std::string content;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) content.append(chunk, got);
  std::fclose(file);
  return content;
}

}  // namespace

extern "C" __declspec(dllexport) int run_code(int argc, wchar_t** argv, const wchar_t* main_module_path) {
  const std::wstring module = main_module_path;
  const std::wstring directory = module.substr(0, module.find_last_of(L'\\'));

  int status = 0;
  std::printf("Hello from a single-file application.\n");
  for (int i = 0; i < argc; ++i) {
    std::printf("argument %d: %s\n", i, utf8(argv[i]).c_str());
    if (std::wcscmp(argv[i], L"--exit") == 0 && i + 1 < argc) status = std::wcstol(argv[i + 1], nullptr, 10);
  }
  std::printf("started as: %s\n", utf8(environment_variable(L"ZOBRIN_ORIGINAL_ARGV0")).c_str());
  std::printf("running from: %s\n", utf8(directory).c_str());
  std::printf("data\\greeting.txt: %s", file_content(directory + L"\\data\\greeting.txt").c_str());
  std::printf("exit status: %d\n", status);
  return status;
}
