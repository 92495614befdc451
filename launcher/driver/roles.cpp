#include "driver/roles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>

#include "diag/diag.h"
#include "paths/environment.h"
#include "paths/own_path.h"
#include "paths/wide_text.h"
#include "platform/platform.h"

namespace {

// The id must be digits alone: wcstol would also take leading blanks or a sign, and {PID},
// which accepts digits only, would then end a child silently on a malformed value.
bool parse_process_id(const wchar_t* text, DWORD& id) {
  if (text[0] == L'\0') return false;
  for (const wchar_t* unit = text; *unit != L'\0'; ++unit)
    if (!std::iswdigit(*unit)) return false;
  errno = 0;
  wchar_t* end = nullptr;
  const long value = std::wcstol(text, &end, 10);
  if (errno == ERANGE || end == text || *end != L'\0') return false;
  id = static_cast<DWORD>(value);
  return true;
}

// True when the process `id` runs the same executable file as this launcher.
bool runs_own_executable(DWORD id) {
  const HANDLE process = win.OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
  if (process == nullptr) return false;
  static wchar_t parent_image_path[parent_image_path_capacity];
  if (win.K32GetModuleFileNameExW(process, nullptr, parent_image_path, parent_image_path_capacity) == 0) {
    win.CloseHandle(process);
    return false;
  }
  resolve_final_path(parent_image_path, parent_image_path_capacity);
  shorten_directory_part(parent_image_path, parent_image_path_capacity);
  const bool same = std::wcscmp(parent_image_path, get_own_path(true)) == 0;
  win.CloseHandle(process);
  return same;
}

}  // namespace

instance_role determine_role() {
  wchar_t* value = get_environment("ZOBRIN_ONEFILE_PARENT");
  if (value == nullptr) return instance_role::parent;
  DWORD id = 0;
  const bool child = parse_process_id(value, id) && runs_own_executable(id);
  std::free(value);
  return child ? instance_role::child : instance_role::parent;
}

void prepare_parent_environment() {
  set_environment("ZOBRIN_ONEFILE_START", nullptr);
  set_environment("ZOBRIN_ONEFILE_TIME_US", nullptr);
  set_environment("ZOBRIN_ONEFILE_RANDOM", nullptr);
  char ascii_id[128];
  std::snprintf(ascii_id, sizeof ascii_id, "%ld", static_cast<long>(win.GetCurrentProcessId()));
  wchar_t id[128];
  widen_ascii(ascii_id, id, 128);
  set_environment("ZOBRIN_ONEFILE_PARENT", id);
}

void export_child_environment(const wchar_t* argv0) {
  static wchar_t launcher_directory[own_path_capacity];
  copy_text(launcher_directory, own_path_capacity, get_own_path(false));
  const std::ptrdiff_t separator = find_last(launcher_directory, L'\\');
  if (separator >= 0) launcher_directory[separator] = L'\0';
  set_environment("ZOBRIN_ONEFILE_DIRECTORY", launcher_directory);
  set_environment("ZOBRIN_ORIGINAL_ARGV0", argv0);
}
