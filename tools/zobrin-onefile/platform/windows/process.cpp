// The Windows side of process.h.
#include "platform/process.h"

#include <windows.h>
#include <shellapi.h>

#include <bitset>

#include "base/onefile_error.h"
#include "platform/system_error.h"
#include "platform/windows/wide_text.h"

namespace onefile::platform {
namespace {

// GetModuleFileNameW's first buffer; it doubles while the path fills it, up to the longest
// extended-length path.
constexpr DWORD first_module_path_units = MAX_PATH;
constexpr DWORD max_module_path_units = 32768;

}  // namespace

std::vector<std::string> command_line_arguments(int, char**) {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) throw_last_error("cannot read the command line");
  std::vector<std::string> converted;
  for (int i = 1; i < count; ++i) converted.push_back(utf8_text(arguments[i]));
  ::LocalFree(arguments);
  return converted;
}

std::string own_executable_path() {
  for (DWORD size = first_module_path_units; size <= max_module_path_units; size *= 2) {
    std::wstring path(size, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) throw_last_error("cannot find this program's own path");
    // A path that fills the buffer may have been cut: try again with more room.
    if (length < size) return utf8_text(std::wstring_view(path.data(), length));
  }
  throw OnefileError("cannot find this program's own path: it is longer than " +
                     std::to_string(max_module_path_units) + " units");
}

bool stderr_is_terminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

unsigned processor_count() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask)) return 1;
  const std::size_t count = std::bitset<sizeof(DWORD_PTR) * 8>(process_mask).count();
  return count < 1 ? 1 : static_cast<unsigned>(count);
}

}  // namespace onefile::platform
