#include "cache/cached_run.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "cache/cache_contents.h"
#include "cache/cache_directory.h"
#include "cache/cache_names.h"
#include "cache/cache_repair.h"
#include "files/removal_walk.h"
#include "diag/diag.h"
#include "config/build_config.h"
#include "application/main_module.h"
#include "driver/roles.h"
#include "process/own_path.h"
#include "paths/target_directory.h"
#include "files/directories.h"
#include "payload/payload_reader.h"
#include "files/run_record.h"
#include "payload/unpack_pipeline.h"
#include "platform/platform.h"

namespace {

wchar_t cache_directory[path_capacity];
wchar_t cache_parent[path_capacity];

[[noreturn]] void cache_failed(const char* what, const wchar_t* path, DWORD error) {
  char message[path_capacity * 3];
  std::snprintf(message, sizeof message, "Error, couldn't %s cache directory '%ls'.", what, path);
  fatal_system_error(message, error);
}

// Flags for find_damaged_entries, allocated once.
bool* damaged_entries() {
  static bool* flags = static_cast<bool*>(std::malloc(cache_entry_count * sizeof(bool)));
  if (flags == nullptr) fatal_error("Error, couldn't allocate memory.");
  return flags;
}

// Removes the product's caches nobody used for long, and abandoned working directories: in
// the scope the build chose (onefile_format.h), every version directory of the product (the
// cache's grandparent) or the cache's parent alone.
void keep_house() {
  if (build_housekeeping_scope != onefile_format::housekeeping_scope::product_versions) {
    remove_unused_caches(cache_parent, cache_directory);
    return;
  }
  wchar_t product[path_capacity];
  if (parent_directory(cache_parent, product)) remove_unused_caches_in_subdirectories(product, cache_directory);
}

// Makes sure the cache's parent exists.
void create_cache_parent() {
  if (ensure_directory(cache_parent)) return;
  create_parent_directories(cache_parent);
  if (!ensure_directory(cache_parent)) cache_failed("create", cache_parent, win.GetLastError());
}

// Rewrites what `directory` lacks.
void mend(const wchar_t* directory, bool writable) {
  bool* damaged = damaged_entries();
  if (find_damaged_entries(directory, damaged) == 0) return;
  // A cache this start may not write is not written into on a guess.
  if (!writable) cache_failed("complete", directory, ERROR_ACCESS_DENIED);
  repair_cache_entries(directory, damaged);
}

// Holds the existing cache for the rest of the process; false when there is none.
bool hold_existing_cache(bool& writable, HANDLE& held) {
  DWORD error = ERROR_SUCCESS;
  held = hold_cache_directory(cache_directory, writable, error);
  if (held != INVALID_HANDLE_VALUE) return true;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
  cache_failed("create", cache_directory, error);
}

// Unpacks into a working directory and publishes it as the cache, or uses the cache another
// start published first. Returns the held cache.
HANDLE create_cache(bool& writable) {
  create_cache_parent();
  remove_abandoned_work_directories(cache_parent);
  wchar_t work_path[path_capacity];
  DWORD error = ERROR_SUCCESS;
  const HANDLE work = create_work_directory(cache_parent, work_path, error);
  if (work == INVALID_HANDLE_VALUE) cache_failed("create", work_path, error);

  copy_text(target_directory, path_capacity, work_path);
  // The run made its target: nothing inside needs recording one by one (payload/run_record.h).
  record_created_directory(work_path);
  open_payload();
  unpack_entries_pipelined();
  close_payload();
  copy_text(target_directory, path_capacity, cache_directory);
  // Checked like a warm start's cache before it is published (a scanner may have taken a file
  // meanwhile), so that a published cache is complete.
  mend(work_path, true);

  const bool published = publish_work_directory(work, cache_directory, error);
  win.CloseHandle(work);
  // Another start published first (the rename then fails with ERROR_ALREADY_EXISTS): its cache
  // is used, checked as a warm start checks it, and this start's copy goes.
  if (!published) remove_path_tree(work_path);
  HANDLE held = INVALID_HANDLE_VALUE;
  if (!hold_existing_cache(writable, held))
    cache_failed("create", cache_directory, published ? ERROR_PATH_NOT_FOUND : error);
  if (published)
    keep_house();
  else
    mend(cache_directory, writable);
  return held;
}

// Refreshes the mark of a cache in use, and keeps house, at most once a day.
void note_use(HANDLE held, bool writable) {
  if (writable && refresh_last_used_mark_when_due(held)) keep_house();
}

}  // namespace

int run_cached(int argc, wchar_t** argv) {
  copy_text(cache_directory, path_capacity, target_directory);
  if (!parent_directory(cache_directory, cache_parent)) bound_violated();
  load_cache_entries();
  bool writable = false;
  HANDLE held = INVALID_HANDLE_VALUE;
  if (hold_existing_cache(writable, held)) {
    mend(cache_directory, writable);
    note_use(held, writable);
  } else {
    held = create_cache(writable);
  }
  // `held` stays open until the process ends: the cache is in use.
  export_application_environment(argv[0]);
  argv[0] = const_cast<wchar_t*>(get_own_path(false));
  return enter_main_module(argc, argv);
}
