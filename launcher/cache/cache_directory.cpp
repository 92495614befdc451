#include "cache/cache_directory.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "cache/cache_names.h"
#include "diag/diag.h"
#include "files/removal_walk.h"
#include "platform/platform.h"
#include "process/clock.h"
#include "text/random_text.h"
#include "text/wide_text.h"

namespace {

constexpr DWORD shared_but_not_deleted = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Writes `directory`\<content_id><a fresh work suffix> into `path` (path_capacity units).
void fresh_work_path(const wchar_t* directory, const wchar_t* content_id, wchar_t* path) {
  wchar_t suffix[work_suffix_capacity];
  fresh_work_suffix(suffix);
  join_path(path, directory, content_id);
  append_text(path, path_capacity, suffix);
}

// Renames `path` (in `directory`) to a fresh working name, which proves that no start holds it,
// and removes it whole.
void remove_unheld(const wchar_t* directory, const wchar_t* path, const wchar_t* content_id) {
  wchar_t trash[path_capacity];
  fresh_work_path(directory, content_id, trash);
  if (win.MoveFileExW(path, trash, 0)) remove_path_tree(trash);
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

HANDLE hold_directory(const wchar_t* path, DWORD access, DWORD& error) {
  for (int attempt = 1;; ++attempt) {
    const HANDLE handle = win.CreateFileW(path, access | FILE_LIST_DIRECTORY, shared_but_not_deleted, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    error = win.GetLastError();
    if (error != ERROR_SHARING_VIOLATION || attempt == hold_attempts) return INVALID_HANDLE_VALUE;
    win.Sleep(hold_retry_ms);
  }
}

HANDLE hold_cache_directory(const wchar_t* path, bool& writable, DWORD& error) {
  HANDLE handle = hold_directory(path, cache_hold_access, error);
  writable = handle != INVALID_HANDLE_VALUE;
  if (!writable && error == ERROR_ACCESS_DENIED) handle = hold_directory(path, FILE_LIST_DIRECTORY, error);
  return handle;
}

HANDLE create_work_directory(const wchar_t* parent, const wchar_t* content_id, wchar_t* path, DWORD& error) {
  // Another start's housekeeping can take a fresh working directory only in the moment before
  // it is held; two such misses in a row would take two unlucky moments more.
  constexpr int attempts = 3;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    fresh_work_path(parent, content_id, path);
    if (!win.CreateDirectoryW(path, nullptr)) {
      error = win.GetLastError();
      return INVALID_HANDLE_VALUE;
    }
    const HANDLE work = hold_directory(path, DELETE, error);
    if (work != INVALID_HANDLE_VALUE) return work;
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

bool publish_work_directory(HANDLE work, const wchar_t* final_path, DWORD& error) {
  const std::size_t name_bytes = std::wcslen(final_path) * sizeof(wchar_t);
  const std::size_t size = sizeof(FILE_RENAME_INFO) + name_bytes;
  auto* rename = static_cast<FILE_RENAME_INFO*>(std::calloc(1, size));
  if (rename == nullptr) fatal_error("Error, couldn't allocate memory.");
  rename->ReplaceIfExists = FALSE;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, final_path, name_bytes);
  // Only "already exists" means that another start won; anything else (on Windows a scanner
  // that holds a file just written) is tried again a while.
  bool renamed = false;
  for (int attempt = 1;; ++attempt) {
    renamed = win.SetFileInformationByHandle(work, FileRenameInfo, rename, static_cast<DWORD>(size)) != FALSE;
    if (renamed) break;
    error = win.GetLastError();
    if (error == ERROR_ALREADY_EXISTS || attempt == publish_attempts) break;
    win.Sleep(publish_retry_ms);
  }
  std::free(rename);
  return renamed;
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
    if (_wcsicmp(path, keep) != 0 && cache_unused_long_enough(file_time_value(found.ftLastWriteTime), time))
      remove_unheld(directory, path, content_id);
  });
  remove_abandoned_work_directories(directory, content_id);
}

void remove_unused_caches_in_subdirectories(const wchar_t* directory, const wchar_t* keep, const wchar_t* content_id) {
  for_each_directory(directory, is_named_directory,
                     [&](const wchar_t* path, const WIN32_FIND_DATAW&) { remove_unused_caches(path, keep, content_id); });
}
