#include "files/removal_walk.h"

#include <cwchar>

#include "text/extended_path.h"
#include "text/wide_text.h"
#include "platform/platform.h"

namespace {

// The path being walked, in extended-length form.
wchar_t walk_path[extended_path_capacity];

// One open search per directory level below the starting directory, with the length of that
// directory's path. A level adds at least two units ("\x") to a path that must fit
// extended_path_capacity, so no walk goes deeper than this.
struct open_level {
  HANDLE search;
  std::size_t length;
};
open_level levels[extended_path_capacity / 2];

// The entry a search has just read.
WIN32_FIND_DATAW found;

bool is_directory(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool is_link(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Deletes the file, or removes the empty directory or the link, that walk_path names.
void remove_named(DWORD attributes) {
  const auto remove = [&] {
    return is_directory(attributes) ? win.RemoveDirectoryW(walk_path) : win.DeleteFileW(walk_path);
  };
  if (remove()) return;
  const DWORD error = win.GetLastError();
  if (error != ERROR_ACCESS_DENIED || is_link(attributes)) return;
  if (win.SetFileAttributesW(walk_path, FILE_ATTRIBUTE_NORMAL)) remove();
}

// walk_path cut back to its first `length` units, followed by a separator and `name`; false
// (walk_path left cut) when that does not fit.
bool descend(std::size_t length, const wchar_t* name, std::size_t& new_length) {
  walk_path[length] = L'\0';
  const bool separator = length == 0 || walk_path[length - 1] != L'\\';
  const std::size_t name_length = std::wcslen(name);
  new_length = length + (separator ? 1 : 0) + name_length;
  if (new_length + 1 > extended_path_capacity) return false;
  if (separator) walk_path[length] = L'\\';
  std::wmemcpy(walk_path + new_length - name_length, name, name_length + 1);
  return true;
}

// Opens the search of the directory whose path is the first `length` units of walk_path and
// reads its first entry into `found`.
HANDLE open_search(std::size_t length) {
  std::size_t pattern_length = 0;
  if (!descend(length, L"*", pattern_length)) return INVALID_HANDLE_VALUE;
  const HANDLE search =
      win.FindFirstFileExW(walk_path, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  walk_path[length] = L'\0';
  return search;
}

// Removes everything below the directory that walk_path names, then the directory itself,
// without recursion: one open search per level.
void remove_directory_tree() {
  std::size_t depth = 0;
  levels[0] = {open_search(std::wcslen(walk_path)), std::wcslen(walk_path)};
  bool have_entry = levels[0].search != INVALID_HANDLE_VALUE;
  for (;;) {
    const open_level level = levels[depth];
    if (!have_entry) {
      // This level is done: close its search and remove the directory itself.
      if (level.search != INVALID_HANDLE_VALUE) win.FindClose(level.search);
      walk_path[level.length] = L'\0';
      remove_named(FILE_ATTRIBUTE_DIRECTORY);
      if (depth == 0) return;
      --depth;
      have_entry = win.FindNextFileW(levels[depth].search, &found) != FALSE;
      continue;
    }
    std::size_t length = 0;
    const DWORD attributes = found.dwFileAttributes;
    if (!is_dot_name(found.cFileName) && descend(level.length, found.cFileName, length)) {
      if (is_directory(attributes) && !is_link(attributes)) {
        ++depth;
        levels[depth] = {open_search(length), length};
        have_entry = levels[depth].search != INVALID_HANDLE_VALUE;
        continue;
      }
      remove_named(attributes);
    }
    have_entry = win.FindNextFileW(level.search, &found) != FALSE;
  }
}

}  // namespace

void remove_path_tree(const wchar_t* path) {
  if (!to_extended_path(path, walk_path, extended_path_capacity)) return;
  const DWORD attributes = win.GetFileAttributesW(walk_path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (is_directory(attributes) && !is_link(attributes))
    remove_directory_tree();
  else
    remove_named(attributes);
}

bool path_exists(const wchar_t* path) {
  return to_extended_path(path, walk_path, extended_path_capacity) &&
         win.GetFileAttributesW(walk_path) != INVALID_FILE_ATTRIBUTES;
}
