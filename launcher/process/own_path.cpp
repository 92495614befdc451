#include "process/own_path.h"

#include <cstdlib>
#include <cwchar>

#include "diag/diag.h"
#include "text/wide_text.h"
#include "platform/platform.h"

namespace {

wchar_t own_path[own_path_capacity];
wchar_t own_path_resolved[own_path_capacity];

using final_path_function = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

// Looked up on every call rather than imported, so the launcher also starts on systems whose
// Kernel32 lacks the function.
final_path_function find_final_path_function() {
  const HMODULE kernel32 = win.GetModuleHandleA("Kernel32.dll");
  return reinterpret_cast<final_path_function>(
      reinterpret_cast<void*>(win.GetProcAddress(kernel32, "GetFinalPathNameByHandleW")));
}

bool starts_with(const wchar_t* text, const wchar_t* prefix) {
  return std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

void strip_path_prefixes(wchar_t* path) {
  // "\\?\C:\dir" -> "C:\dir"; anything else after "\\?\" is left for the UNC rule below.
  if (starts_with(path, L"\\\\?\\") && path[4] != L'\0' && path[5] == L':')
    std::wmemmove(path, path + 4, std::wcslen(path + 4) + 1);
  // "\\?\UNC\server\share" -> "\\server\share": keep from the C of UNC on, then make the C a
  // backslash.
  if (starts_with(path, L"\\\\?\\UNC\\")) {
    std::wmemmove(path, path + 6, std::wcslen(path + 6) + 1);
    path[0] = L'\\';
  }
}

}  // namespace

module_name_result judge_module_name(std::uint32_t length, std::size_t capacity, std::uint32_t error) {
  if (length == 0) return module_name_result::missing;
  if (length + 1 >= capacity || error == ERROR_INSUFFICIENT_BUFFER) return module_name_result::truncated;
  return module_name_result::whole;
}

bool read_own_module_path(wchar_t* buffer, std::size_t capacity) {
  win.SetLastError(ERROR_SUCCESS);
  const DWORD length = win.GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(capacity));
  const module_name_result result = judge_module_name(length, capacity, win.GetLastError());
  require_bound(result != module_name_result::truncated);
  buffer[result == module_name_result::whole ? length : 0] = L'\0';
  return result == module_name_result::whole;
}

const wchar_t* get_own_path(bool resolved) {
  if (!resolved) {
    if (own_path[0] == L'\0') read_own_module_path(own_path, own_path_capacity);
    return own_path;
  }
  if (own_path_resolved[0] == L'\0' && read_own_module_path(own_path_resolved, own_path_capacity)) {
    resolve_final_path(own_path_resolved, own_path_capacity);
    shorten_directory_part(own_path_resolved, own_path_capacity);
  }
  return own_path_resolved;
}

void resolve_final_path(wchar_t* path, std::size_t capacity) {
  // Checked before the open, so that the system is never handed a text that runs past the buffer.
  bounded_length(path, capacity);
  const HANDLE file = win.CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  if (const final_path_function final_path = find_final_path_function()) {
    const DWORD length = final_path(file, path, static_cast<DWORD>(capacity), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    win.CloseHandle(file);
    require_bound(length <= capacity - 1);
  } else {
    win.CloseHandle(file);
  }
  strip_path_prefixes(path);
}

void shorten_directory_part(wchar_t* path, std::size_t capacity) {
  const std::ptrdiff_t separator = find_last(path, L'\\');
  wchar_t* file_name = nullptr;
  if (separator >= 0) {
    file_name = _wcsdup(path + separator + 1);
    require_bound(file_name != nullptr);
    path[separator] = L'\0';
  }
  const auto restore_file_name = [&] {
    if (file_name == nullptr) return;
    append_text(path, capacity, L"\\");
    append_text(path, capacity, file_name);
    std::free(file_name);
  };
  const DWORD needed = win.GetShortPathNameW(path, nullptr, 0);
  if (needed == 0) {
    restore_file_name();
    return;
  }
  auto* short_form = static_cast<wchar_t*>(std::calloc(needed + 1, sizeof(wchar_t)));
  require_bound(short_form != nullptr);
  const DWORD written = win.GetShortPathNameW(path, short_form, needed);
  require_bound(written <= needed);
  // A second call that fails (the directory vanished in between) keeps the path as it was.
  if (written != 0) copy_text(path, capacity, short_form);
  std::free(short_form);
  restore_file_name();
}
