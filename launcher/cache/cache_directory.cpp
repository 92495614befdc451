#include "cache/cache_directory.h"

#include <cwchar>

#include "cache/cache_names.h"
#include "files/held_directory.h"
#include "files/removal_walk.h"
#include "platform/platform.h"
#include "process/clock.h"
#include "text/random_text.h"
#include "text/wide_text.h"

namespace {

// Writes `directory`\<content_id><a fresh work suffix> into `path` (path_capacity units).
void fresh_work_path(const wchar_t* directory, const wchar_t* content_id, wchar_t* path) {
  wchar_t suffix[work_suffix_capacity];
  fresh_work_suffix(suffix);
  join_path(path, directory, content_id);
  append_text(path, path_capacity, suffix);
}

// Renames `path` (in `directory`) to a fresh working name, which proves that no start holds it,
// and removes it whole; returns whether it was taken.
bool remove_unheld(const wchar_t* directory, const wchar_t* path, const wchar_t* content_id) {
  wchar_t trash[path_capacity];
  fresh_work_path(directory, content_id, trash);
  if (!win.MoveFileExW(path, trash, 0)) return false;
  remove_path_tree(trash);
  return true;
}

// Calls `visit(path, found)` for every directory (no link) in `directory` whose name
// `wanted` accepts.
template <typename Visit>
void for_each_directory(const wchar_t* directory, bool (*wanted)(const wchar_t*), Visit visit) {
  wchar_t pattern[path_capacity];
  join_path(pattern, directory, L"*");
  WIN32_FIND_DATAW found;
  const HANDLE search =
      win.FindFirstFileExW(pattern, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const DWORD attributes = found.dwFileAttributes;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    if (!wanted(found.cFileName)) continue;
    wchar_t path[path_capacity];
    join_path(path, directory, found.cFileName);
    visit(path, found);
  } while (win.FindNextFileW(search, &found));
  win.FindClose(search);
}

bool is_named_directory(const wchar_t* name) { return !is_dot_name(name); }

}  // namespace

void fresh_work_suffix(wchar_t (&suffix)[work_suffix_capacity]) {
  wchar_t random[random_text_length + 1];
  fresh_random_text(random);
  make_work_suffix(win.GetCurrentProcessId(), random, suffix, work_suffix_capacity);
}

HANDLE hold_cache_directory(const wchar_t* path, bool& writable, DWORD& error) {
  HANDLE handle = hold_directory(path, cache_hold_access, error);
  writable = handle != INVALID_HANDLE_VALUE;
  if (!writable && error == ERROR_ACCESS_DENIED) handle = hold_directory(path, FILE_LIST_DIRECTORY | READ_CONTROL, error);
  return handle;
}

HANDLE create_work_directory(const wchar_t* parent, const wchar_t* content_id, const SECURITY_DESCRIPTOR* security,
                             wchar_t* path, DWORD& error) {
  fresh_work_path(parent, content_id, path);
  return create_held_directory(path, DELETE, security, error);
}

bool publish_work_directory(HANDLE work, const wchar_t* final_path, DWORD& error) {
  // Only "already exists" means that another start won; anything else (on Windows a scanner
  // that holds a file just written) is tried again a while.
  for (int attempt = 1;; ++attempt) {
    if (rename_held_directory(work, final_path, error)) return true;
    if (error == ERROR_ALREADY_EXISTS || attempt == publish_attempts) return false;
    win.Sleep(publish_retry_ms);
  }
}

bool refresh_last_used_mark_when_due(HANDLE held) {
  FILETIME written = {};
  win.GetFileTime(held, nullptr, nullptr, &written);
  FILETIME time;
  win.GetSystemTimeAsFileTime(&time);
  if (!last_used_mark_due(file_time_value(written), file_time_value(time))) return false;
  win.SetFileTime(held, nullptr, nullptr, &time);
  return true;
}

void remove_abandoned_work_directories(const wchar_t* parent, const wchar_t* content_id) {
  for_each_directory(parent, is_work_name,
                     [&](const wchar_t* path, const WIN32_FIND_DATAW&) { remove_unheld(parent, path, content_id); });
}

void remove_unused_caches(const wchar_t* directory, const wchar_t* keep, const wchar_t* content_id) {
  const std::uint64_t time = current_file_time();
  for_each_directory(directory, is_content_id, [&](const wchar_t* path, const WIN32_FIND_DATAW& found) {
    if (_wcsicmp(path, keep) != 0 && cache_unused_long_enough(file_time_value(found.ftLastWriteTime), time) &&
        remove_unheld(directory, path, content_id)) {
      // Its index goes with it.
      wchar_t times_path[path_capacity];
      times_path_of(path, times_path);
      win.DeleteFileW(times_path);
    }
  });
  remove_abandoned_work_directories(directory, content_id);
}

void remove_unused_caches_in_subdirectories(const wchar_t* directory, const wchar_t* keep, const wchar_t* content_id) {
  for_each_directory(directory, is_named_directory,
                     [&](const wchar_t* path, const WIN32_FIND_DATAW&) { remove_unused_caches(path, keep, content_id); });
}
