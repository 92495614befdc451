/*
 * Widens ASCII variable names into fixed wide buffers and then reads or sets variables through the
 * wide system calls. A value is read into one static buffer and handed back as a heap copy.
 */
#include "process/environment.h"

#include <cstdlib>
#include <cwchar>

#include "diag/diag.h"
#include "platform/platform.h"

void widen_ascii(const char* ascii, wchar_t* buffer, std::size_t capacity) {
  require_bound(capacity >= 1);
  buffer[0] = L'\0';
  std::size_t used = 0;
  for (const char* byte = ascii; *byte != '\0'; ++byte) {
    const char single[2] = {*byte, '\0'};
    wchar_t unit[2];
    require_bound(std::mbstowcs(unit, single, 2) == 1);
    // This leaves room for the new unit and the NUL after it, so the text stays terminated after
    // every step.
    require_bound(used + 2 <= capacity);
    buffer[used++] = unit[0];
    buffer[used] = L'\0';
  }
}

wchar_t* get_environment(const char* name) {
  wchar_t wide_name[variable_name_capacity];
  widen_ascii(name, wide_name, variable_name_capacity);
  static wchar_t value[variable_value_capacity];
  const DWORD length = win.GetEnvironmentVariableW(wide_name, value, variable_value_capacity);
  // A length above the capacity is the size the system needed, so the buffer holds no value.
  if (length == 0 || length > variable_value_capacity) return nullptr;
  return _wcsdup(value);
}

bool set_environment(const char* name, const wchar_t* value) {
  wchar_t wide_name[variable_name_capacity];
  widen_ascii(name, wide_name, variable_name_capacity);
  return win.SetEnvironmentVariableW(wide_name, value) != FALSE;
}
