#include "driver/roles.h"

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <cwctype>

#include "application/application_variables.h"
#include "platform/platform.h"
#include "process/environment.h"
#include "process/own_path.h"
#include "splash/splash.h"
#include "text/wide_text.h"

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

// True when the process `id` runs the same executable file as this launcher. A path that the
// system cut to the buffer is no path: it could equal this launcher's by chance.
bool runs_own_executable(DWORD id) {
  const HANDLE process = win.OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
  if (process == nullptr) return false;
  static wchar_t parent_image_path[parent_image_path_capacity];
  win.SetLastError(ERROR_SUCCESS);
  const DWORD length = win.K32GetModuleFileNameExW(process, nullptr, parent_image_path, parent_image_path_capacity);
  if (judge_module_name(length, parent_image_path_capacity, win.GetLastError()) != module_name_result::whole) {
    win.CloseHandle(process);
    return false;
  }
  parent_image_path[length] = L'\0';
  resolve_final_path(parent_image_path, parent_image_path_capacity);
  shorten_directory_part(parent_image_path, parent_image_path_capacity);
  const bool same = std::wcscmp(parent_image_path, get_own_path(true)) == 0;
  win.CloseHandle(process);
  return same;
}

// This process's id in decimal, as ZOBRIN_ONEFILE_PARENT and ZOBRIN_ONEFILE_CHILD carry it.
void own_process_id_text(wchar_t (&id)[decimal_capacity]) { write_decimal(win.GetCurrentProcessId(), 1, id); }

}  // namespace

instance_role determine_role() {
  wchar_t* marker = get_environment("ZOBRIN_ONEFILE_CHILD");
  set_environment("ZOBRIN_ONEFILE_CHILD", nullptr);
  wchar_t* value = get_environment("ZOBRIN_ONEFILE_PARENT");
  DWORD id = 0;
  bool child = false;
  if (value != nullptr && parse_process_id(value, id))
    child = (marker != nullptr && std::wcscmp(marker, value) == 0) || runs_own_executable(id);
  std::free(value);
  std::free(marker);
  return child ? instance_role::child : instance_role::parent;
}

void prepare_parent_environment() {
  set_environment("ZOBRIN_ONEFILE_START", nullptr);
  set_environment("ZOBRIN_ONEFILE_TIME_US", nullptr);
  set_environment("ZOBRIN_ONEFILE_RANDOM", nullptr);
  win.SetEnvironmentVariableW(splash_event_variable, nullptr);
  wchar_t id[decimal_capacity];
  own_process_id_text(id);
  set_environment("ZOBRIN_ONEFILE_PARENT", id);
}

void export_child_environment(const wchar_t* argv0, bool launcher_child) {
  export_application_variables(argv0);
  if (!launcher_child) return;
  wchar_t id[decimal_capacity];
  own_process_id_text(id);
  set_environment("ZOBRIN_ONEFILE_CHILD", id);
}
