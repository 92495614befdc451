#include "files/directories.h"

#include <cwchar>

#include "diag/diag.h"
#include "paths/path_spec.h"
#include "text/wide_text.h"
#include "files/run_record.h"
#include "platform/platform.h"

namespace {

struct directory_list {
  wchar_t* paths[created_directories_capacity];
  int count = 0;
};

directory_list created_directories;

void remember_directory(const wchar_t* path) {
  if (created_directories.count >= created_directories_capacity) return;
  // Without memory for the copy the path is simply not remembered.
  if (wchar_t* copy = _wcsdup(path)) created_directories.paths[created_directories.count++] = copy;
}

bool is_remembered(const wchar_t* path) {
  for (int i = 0; i < created_directories.count; ++i)
    if (std::wcscmp(created_directories.paths[i], path) == 0) return true;
  return false;
}

void remember_home_directory() {
  static const wchar_t home_spec[] = L"{HOME}";
  wchar_t home[path_capacity];
  if (!expand_path_spec(home, home_spec, path_capacity)) spec_expansion_failed(home_spec);
  remember_directory(home);
}

}  // namespace

bool parent_directory(const wchar_t* path, wchar_t* parent) {
  copy_text(parent, path_capacity, path);
  const std::ptrdiff_t separator = find_last(parent, L'\\', 1);
  if (separator < 0) return false;
  parent[separator] = L'\0';
  return true;
}

bool ensure_directory(const wchar_t* path) {
  if (created_directories.count == 0) remember_home_directory();
  if (is_remembered(path)) return true;
  if (std::wcslen(path) == 2 && path[1] == L':') return true;
  if (win.CreateDirectoryW(path, nullptr))
    record_created_directory(path);
  else if (win.GetLastError() != ERROR_ALREADY_EXISTS)
    return false;
  remember_directory(path);
  return true;
}

void create_parent_directories(const wchar_t* path) {
  wchar_t parent[path_capacity];
  if (!parent_directory(path, parent)) return;
  if (!ensure_directory(parent)) {
    create_parent_directories(parent);
    ensure_directory(parent);
  }
}
