/*
 * Turns path specs into the directories a run uses: the target directory is expanded, then made
 * absolute; the home directory is only expanded.
 */
#include "paths/target_directory.h"

#include <cwchar>

#include "diag/diag.h"
#include "platform/platform.h"

void compute_target_directory(const wchar_t* spec, const spec_context& context, wchar_t* directory) {
  if (!expand_path_spec(directory, spec, path_capacity, context)) spec_expansion_failed(spec);
  wchar_t full_path[path_capacity];
  const DWORD length = win.GetFullPathNameW(directory, path_capacity, full_path, nullptr);
  require_bound(length != 0 && length < path_capacity);
  // Zeroing first leaves nothing but NULs after the full path.
  std::wmemset(directory, L'\0', path_capacity);
  std::wmemcpy(directory, full_path, length);
}

void find_home_directory(wchar_t* home) {
  static const wchar_t home_spec[] = L"{HOME}";
  if (!expand_path_spec(home, home_spec, path_capacity, spec_context{nullptr, nullptr})) spec_expansion_failed(home_spec);
}
