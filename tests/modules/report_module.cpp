// A test main module that reports what it saw and ends with a chosen status.
//
// Environment, read by run_code:
//   ZOBRIN_TEST_REPORT    path of a UTF-8 report to write (nothing is written when unset)
//   ZOBRIN_TEST_EXIT      the status to return, in any base wcstoul accepts (default 0)
//   ZOBRIN_TEST_RELAUNCH  "same": start the launcher executable again while the parent waits,
//                         after marking the unpacked files, and report the second run's
//                         status; "other-directory": the same, but the second run is given
//                         a target directory that does not exist
//   ZOBRIN_TEST_LEAVE     what to create in the module's directory before returning, for the
//                         clean-up to deal with; any of (comma-separated) "file" (one file),
//                         "deep" (a tree with paths over 700 units, made through "\\?\"
//                         paths), "readonly" (read-only files at the top and in data\)
//   ZOBRIN_TEST_DIGEST    any value: also report every file below the module's directory as
//                         "digest=relative\path|<64-bit FNV-1a of its content, in hex>"
//   ZOBRIN_TEST_STDIN     any value: also report standard input, read to its end, as
//                         "stdin=<its UTF-8 text>"
// Report lines are key=value with \\, \n, \r and \t escaped; repeated keys keep their order;
// "command_line" is the process's command line as the system gives it, "parent_process_id" the
// id of the process that started it, "current_directory" its current directory.
// The module also writes one line to standard output and one to standard error.
//
// Built as a program (ZOBRIN_REPORT_PROGRAM: report_program.exe, a console program), the same
// code runs from wmain with the program's own path as the module path, imports
// program_helper.dll (reported as "helper=<its value>"), and starts the launcher again from the
// path in ZOBRIN_TEST_LAUNCHER, since its own executable is the program.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

#include "content_digest.h"
#include "file_walk.h"

#ifdef ZOBRIN_REPORT_PROGRAM
extern "C" __declspec(dllimport) int program_helper_value();
#endif

namespace {

std::wstring environment(const wchar_t* name) {
  wchar_t value[32768];
  const DWORD length = GetEnvironmentVariableW(name, value, 32768);
  return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

std::string escaped_utf8(const std::wstring& text) {
  std::wstring escaped;
  for (wchar_t unit : text) {
    switch (unit) {
      case L'\\': escaped += L"\\\\"; break;
      case L'\n': escaped += L"\\n"; break;
      case L'\r': escaped += L"\\r"; break;
      case L'\t': escaped += L"\\t"; break;
      default: escaped += unit;
    }
  }
  if (escaped.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, escaped.data(), static_cast<int>(escaped.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, escaped.data(), static_cast<int>(escaped.size()), out.data(), size, nullptr,
                      nullptr);
  return out;
}

class report {
 public:
  void add(const char* key, const std::wstring& value) { text_ += std::string(key) + "=" + escaped_utf8(value) + "\n"; }
  void write(const std::wstring& path) const {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text_.data(), static_cast<DWORD>(text_.size()), &written, nullptr);
    CloseHandle(file);
  }

 private:
  std::string text_;
};

std::wstring directory_of(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

// The 64-bit FNV-1a hash of the file at `path`, in hex.
std::wstring content_digest(const std::wstring& path) {
  std::uint64_t hash = empty_content_hash;
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return L"unreadable";
  unsigned char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    hash = continue_content_hash(hash, buffer, got);
  CloseHandle(file);
  return content_digest_text(hash);
}


// The id of the process that started this one, or 0.
DWORD parent_process_id() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
  CloseHandle(snapshot);
  return parent;
}

// The launcher that runs this application.
std::wstring launcher_executable() {
#ifdef ZOBRIN_REPORT_PROGRAM
  return environment(L"ZOBRIN_TEST_LAUNCHER");
#else
  wchar_t executable[32768];
  GetModuleFileNameW(nullptr, executable, 32768);
  return executable;
#endif
}

// Standard input to its end, as UTF-8 text.
std::wstring standard_input() {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  std::wstring text(bytes.size(), L'\0');
  text.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                          static_cast<int>(text.size()))));
  return text;
}

// Starts the launcher again with the same command line and waits for it.
DWORD start_launcher_again(const std::wstring& report_path) {
  SetEnvironmentVariableW(L"ZOBRIN_TEST_RELAUNCH", nullptr);
  SetEnvironmentVariableW(L"ZOBRIN_TEST_REPORT", (report_path + L".second").c_str());
  const std::wstring executable = launcher_executable();
  std::wstring line = GetCommandLineW();
  STARTUPINFOW startup = {sizeof startup};
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &started))
    return 0xFFFFFFFF;
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 0xFFFFFFFF;
  GetExitCodeProcess(started.hProcess, &status);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return status;
}

// Leaves traces that a second unpacking would wipe out: a new file, and an unpacked one emptied.
void mark_unpacked_files(const std::wstring& directory) {
  CloseHandle(CreateFileW((directory + L"\\marker.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  CloseHandle(CreateFileW((directory + L"\\readme.txt").c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0,
                          nullptr));
}

void make_file(const std::wstring& path, DWORD attributes) {
  CloseHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr));
}

void leave_behind(const std::wstring& what, const std::wstring& directory) {
  const auto asked = [&](const wchar_t* kind) {
    return (L"," + what + L",").find(L"," + std::wstring(kind) + L",") != std::wstring::npos;
  };
  if (asked(L"file")) make_file(directory + L"\\made by the application.txt", FILE_ATTRIBUTE_NORMAL);
  if (asked(L"deep")) {
    std::wstring level = L"\\\\?\\" + directory + L"\\deep";
    CreateDirectoryW(level.c_str(), nullptr);
    for (wchar_t name = L'a'; name < L'h'; ++name) {
      level += L"\\" + std::wstring(100, name);
      CreateDirectoryW(level.c_str(), nullptr);
      make_file(level + L"\\file.txt", FILE_ATTRIBUTE_NORMAL);
    }
  }
  if (asked(L"readonly")) {
    make_file(directory + L"\\read-only.txt", FILE_ATTRIBUTE_READONLY);
    make_file(directory + L"\\data\\read-only.txt", FILE_ATTRIBUTE_READONLY);
  }
}

// Waits until `path` exists, at most wait_limit_ms; returns at once for an empty path.
void wait_for(const std::wstring& path) {
  constexpr DWORD wait_limit_ms = 30000;
  constexpr DWORD poll_ms = 20;
  if (path.empty()) return;
  for (DWORD waited = 0; waited < wait_limit_ms && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
       waited += poll_ms)
    Sleep(poll_ms);
}

}  // namespace

extern "C" __declspec(dllexport) int run_code(int argc, wchar_t** argv, const wchar_t* module_path) {
  std::fputs("stdout line from the main module\n", stdout);
  std::fputs("stderr line from the main module\n", stderr);
  std::fflush(stdout);
  std::fflush(stderr);

  const std::wstring report_path = environment(L"ZOBRIN_TEST_REPORT");
  report out;
  out.add("argc", std::to_wstring(argc));
  for (int i = 0; i < argc; ++i) out.add("argv", argv[i]);
  out.add("argv_terminated", argv[argc] == nullptr ? L"yes" : L"no");
  out.add("module_path", module_path);
  wchar_t own[32768];
  GetModuleFileNameW(nullptr, own, 32768);
  out.add("process_image", own);
  for (const wchar_t* name :
       {L"ZOBRIN_ONEFILE_DIRECTORY", L"ZOBRIN_ORIGINAL_ARGV0", L"ZOBRIN_ONEFILE_PARENT", L"ZOBRIN_ONEFILE_CHILD"})
    out.add(escaped_utf8(name).c_str(), environment(name));
  out.add("process_id", std::to_wstring(GetCurrentProcessId()));
  out.add("command_line", GetCommandLineW());
  out.add("parent_process_id", std::to_wstring(parent_process_id()));
  wchar_t current[32768] = L"";
  GetCurrentDirectoryW(32768, current);
  out.add("current_directory", current);
  if (!environment(L"ZOBRIN_TEST_STDIN").empty()) out.add("stdin", standard_input());
#ifdef ZOBRIN_REPORT_PROGRAM
  out.add("helper", std::to_wstring(program_helper_value()));
#endif
  const std::wstring directory = directory_of(module_path);
  for_each_file(directory, [&](const std::wstring& path, const WIN32_FIND_DATAW& found) {
    out.add("file", path + L"|" + std::to_wstring(found.nFileSizeLow));
  });
  if (!environment(L"ZOBRIN_TEST_DIGEST").empty())
    for_each_file(directory, [&](const std::wstring& path, const WIN32_FIND_DATAW&) {
      out.add("digest", path + L"|" + content_digest(directory + L"\\" + path));
    });

  const std::wstring relaunch = environment(L"ZOBRIN_TEST_RELAUNCH");
  if (!relaunch.empty()) {
    if (relaunch == L"other-directory") SetEnvironmentVariableW(L"ZOBRIN_ONEFILE_RANDOM", L"notunpacked");
    else mark_unpacked_files(directory);
    const DWORD second = start_launcher_again(report_path);
    out.add("second_status", std::to_wstring(second));
    if (!report_path.empty()) out.write(report_path);
    return static_cast<int>(second);
  }
  if (!report_path.empty()) out.write(report_path);
  wait_for(environment(L"ZOBRIN_TEST_WAIT_FOR"));
  leave_behind(environment(L"ZOBRIN_TEST_LEAVE"), directory);
  return static_cast<int>(std::wcstoul(environment(L"ZOBRIN_TEST_EXIT").c_str(), nullptr, 0));
}

#ifdef ZOBRIN_REPORT_PROGRAM
#include "program_entry.h"
#endif
