#include "cache/cache_directory.h"

#include <cwchar>

#include "cache/cache_names.h"
#include "files/held_directory.h"
#include "files/removal_walk.h"
#include "files/subdirectories.h"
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

// What one housekeeping pass works with: the directory it keeps, the cache to keep, this
// launcher's content id (for the working names it takes directories by) and the time.
struct housekeeping {
  const wchar_t* directory;
  const wchar_t* keep;
  const wchar_t* content_id;
  std::uint64_t now;
};

// Takes the directory `name` in house.directory by renaming it to a fresh working name through a
// handle (files/held_directory.h: refused while a start holds it, never a link), and removes it
// whole; returns whether it was taken.
bool remove_unheld(const housekeeping& house, const wchar_t* name) {
  wchar_t path[path_capacity];
  wchar_t trash[path_capacity];
  join_path(path, house.directory, name);
  fresh_work_path(house.directory, house.content_id, trash);
  DWORD error = ERROR_SUCCESS;
  if (!take_directory(path, trash, nullptr, nullptr, error)) return false;
  remove_path_tree(trash);
  return true;
}

// The listing goes on whatever becomes of one directory.
bool remove_if_abandoned_work(const WIN32_FIND_DATAW& found, void* house) {
  if (is_work_name(found.cFileName)) remove_unheld(*static_cast<const housekeeping*>(house), found.cFileName);
  return true;
}

bool remove_if_unused_cache(const WIN32_FIND_DATAW& found, void* context) {
  const housekeeping& house = *static_cast<const housekeeping*>(context);
  if (!is_content_id(found.cFileName) || !cache_unused_long_enough(file_time_value(found.ftLastWriteTime), house.now))
    return true;
  wchar_t path[path_capacity];
  join_path(path, house.directory, found.cFileName);
  if (_wcsicmp(path, house.keep) != 0 && remove_unheld(house, found.cFileName)) {
    // Its index goes with it.
    wchar_t times_path[path_capacity];
    times_path_of(path, times_path);
    win.DeleteFileW(times_path);
  }
  return true;
}

bool keep_version_directory(const WIN32_FIND_DATAW& found, void* context) {
  const housekeeping& house = *static_cast<const housekeeping*>(context);
  wchar_t path[path_capacity];
  join_path(path, house.directory, found.cFileName);
  remove_unused_caches(path, house.keep, house.content_id);
  return true;
}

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
  housekeeping house = {parent, nullptr, content_id, 0};
  for_each_subdirectory(parent, remove_if_abandoned_work, &house);
}

void remove_unused_caches(const wchar_t* directory, const wchar_t* keep, const wchar_t* content_id) {
  housekeeping house = {directory, keep, content_id, current_file_time()};
  for_each_subdirectory(directory, remove_if_unused_cache, &house);
  remove_abandoned_work_directories(directory, content_id);
}

void remove_unused_caches_in_subdirectories(const wchar_t* directory, const wchar_t* keep, const wchar_t* content_id) {
  housekeeping house = {directory, keep, content_id, 0};
  for_each_subdirectory(directory, keep_version_directory, &house);
}
