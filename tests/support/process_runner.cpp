/*
 * Runs test programs and captures what they print, and provides small helpers for command lines,
 * scratch directories and text conversion. run_process creates a fresh scratch directory. It opens
 * two inheritable delete-on-close files there for the child's standard output and error, and can
 * fill a pipe for its input. It then builds the environment block, starts the child, waits up to
 * the time limit and reads both files back from their start. start_process builds the environment
 * the same way but leaves the waiting to its caller.
 */
#include "process_runner.h"

#include <shellapi.h>


namespace {

// The handle is inherited so the child writes into it, and shared for reading so the parent can
// read it back. FILE_FLAG_DELETE_ON_CLOSE removes the file once the last handle is closed.
HANDLE inheritable_temp_file(const std::wstring& path) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

std::string read_all(HANDLE file) {
  // The child's writes move the file position, which is shared with the inherited handle, to the
  // end. Rewinding here is what lets the loop see the content.
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  std::string text;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
  return text;
}

// This process's environment with the requested changes, as a block for CreateProcessW.
std::wstring environment_block(const process_options& options) {
  std::vector<std::wstring> variables;
  wchar_t* block = GetEnvironmentStringsW();
  // The block is a run of NUL-terminated NAME=value strings closed by an empty one. Stepping by
  // wcslen + 1 visits each entry and stops at that empty string.
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) variables.emplace_back(entry);
  FreeEnvironmentStringsW(block);
  // Matching the "NAME=" prefix without regard to case keeps PATH from also removing PATHEXT.
  // erase returns the next element, so the loop steps past kept entries only.
  const auto drop = [&](const std::wstring& name) {
    const std::wstring prefix = name + L"=";
    for (auto it = variables.begin(); it != variables.end();)
      it = _wcsnicmp(it->c_str(), prefix.c_str(), prefix.size()) == 0 ? variables.erase(it) : it + 1;
  };
  for (const auto& name : options.remove_environment) drop(name);
  for (const auto& [name, value] : options.set_environment) {
    // Dropping the name first leaves one entry per name. A name that is both removed and set ends
    // up set, because removals run first.
    drop(name);
    variables.push_back(name + L"=" + value);
  }
  std::wstring joined;
  for (const auto& variable : variables) joined += variable + L'\0';
  joined += L'\0';
  return joined;
}

}  // namespace

process_result run_process(const std::wstring& executable, const std::wstring& command_line,
                           const process_options& options) {
  static int serial = 0;
  const std::wstring scratch = make_scratch_directory(L"run");
  const HANDLE out = inheritable_temp_file(scratch + L"\\out" + std::to_wstring(++serial));
  const HANDLE err = inheritable_temp_file(scratch + L"\\err" + std::to_wstring(serial));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  HANDLE input = nullptr;
  if (!options.input.empty()) {
    // Written whole before the start, and the writing end closed, so that the reader meets the
    // pipe's end after the input; only the reading end is inherited.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE writing = nullptr;
    constexpr DWORD pipe_size = 65536;
    CreatePipe(&input, &writing, &inherit, pipe_size);
    // If the child inherited the writing end, the pipe would never reach its end for the child's
    // reads.
    SetHandleInformation(writing, HANDLE_FLAG_INHERIT, 0);
    DWORD written = 0;
    WriteFile(writing, options.input.data(), static_cast<DWORD>(options.input.size()), &written, nullptr);
    CloseHandle(writing);
    startup.hStdInput = input;
  }
  std::wstring line = command_line;
  std::wstring environment = environment_block(options);
  PROCESS_INFORMATION started = {};
  process_result result;
  if (!CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                      environment.data(), nullptr, &startup, &started)) {
    result.exit_code = 0xFFFFFFFF;
    result.err = "run_process: CreateProcessW failed with " + std::to_string(GetLastError());
  } else {
    result.process_id = started.dwProcessId;
    // A timeout and a failed wait are handled alike. The unbounded second wait makes sure the
    // process has ended before its exit code is read.
    if (WaitForSingleObject(started.hProcess, options.time_limit_ms) != WAIT_OBJECT_0) {
      result.timed_out = true;
      TerminateProcess(started.hProcess, 0xDEAD);
      WaitForSingleObject(started.hProcess, INFINITE);
    }
    GetExitCodeProcess(started.hProcess, &result.exit_code);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    result.out = read_all(out);
    result.err = read_all(err);
  }
  CloseHandle(out);
  CloseHandle(err);
  if (input != nullptr) CloseHandle(input);
  remove_tree(scratch);
  return result;
}

PROCESS_INFORMATION start_process(const std::wstring& executable, const std::wstring& command_line,
                                  const process_options& options) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  std::wstring line = command_line;
  std::wstring environment = environment_block(options);
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      environment.data(), nullptr, &startup, &started))
    started = {};
  return started;
}

std::wstring join_command_line(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const auto& argument : arguments) {
    if (!line.empty()) line += L' ';
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t unit : argument) {
      if (unit == L'\\') {
        ++backslashes;
        continue;
      }
      line.append(unit == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
      backslashes = 0;
      line += unit;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
  }
  return line;
}

std::wstring make_scratch_directory(const std::wstring& stem) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  static unsigned counter = 0;
  for (;;) {
    const std::wstring path = std::wstring(temp) + L"zobrin-test-" + stem + L"-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    if (CreateDirectoryW(path.c_str(), nullptr)) return path;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return path;
  }
}

void remove_tree(const std::wstring& path) {
  // SHFileOperationW takes a list of paths that ends in a double NUL.
  std::wstring list = path + L'\0' + L'\0';
  SHFILEOPSTRUCTW request = {};
  request.wFunc = FO_DELETE;
  request.pFrom = list.c_str();
  request.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  SHFileOperationW(&request);
}

std::wstring own_directory() {
  wchar_t path[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::wstring text = path;
  return text.substr(0, text.find_last_of(L'\\'));
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  // The first call, with no buffer, returns the size needed. Because the length is explicit, no
  // terminating NUL is counted or written.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}
