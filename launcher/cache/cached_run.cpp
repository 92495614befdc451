#include "cache/cached_run.h"

#include <cstdlib>

#include "application/application_variables.h"
#include "application/child_process.h"
#include "application/main_module.h"
#include "cache/background_check.h"
#include "cache/cache_contents.h"
#include "cache/cache_directory.h"
#include "cache/cache_names.h"
#include "cache/cache_repair.h"
#include "cache/cache_times.h"
#include "diag/diag.h"
#include "diag/trace.h"
#include "files/directories.h"
#include "files/directory_security.h"
#include "files/removal_walk.h"
#include "files/run_record.h"
#include "paths/target_directory.h"
#include "payload/payload_reader.h"
#include "payload/unpack_session.h"
#include "platform/platform.h"
#include "process/own_path.h"
#include "splash/splash.h"
#include "text/wide_text.h"

namespace {

// What one start of a cached launcher works with.
struct cache_run {
  const build_configuration& config;
  cache_index index;
  bool* damaged;        // index.count flags for find_damaged_entries
  bool* listed;         // index.directory_count flags: the directories a check lists
  times_record times;   // the cache's index of directory times, as read and as taken anew
  private_directories trusted{};  // the running account, and what the cache's directories get
  directory_maker directories{find_home_directory, &trusted.descriptor};
  wchar_t directory[path_capacity] = {};  // the cache
  wchar_t parent[path_capacity] = {};
  wchar_t times_path[path_capacity] = {};
  wchar_t module_path[path_capacity] = {};
  directory_listing listing{};
};

[[noreturn]] void not_created(const wchar_t* path, DWORD error) {
  fatal_path_system_error("Error, couldn't create cache directory '", path, "'.", error);
}

// Removes the product's caches nobody used for long, and abandoned working directories: in
// the scope the build chose (onefile_format.h), every version directory of the product (the
// cache's grandparent) or the cache's parent alone.
void keep_house(const cache_run& run) {
  trace({"cache: housekeeping beside '", run.directory, "'"});
  const wchar_t* id = run.config.content_id;
  if (run.config.housekeeping != onefile_format::housekeeping_scope::product_versions) {
    remove_unused_caches(run.parent, run.directory, id);
    return;
  }
  wchar_t product[path_capacity];
  if (parent_directory(run.parent, product)) remove_unused_caches_in_subdirectories(product, run.directory, id);
}

// Checks `directory` against the manifest, listing only the directories whose times in
// run.times do not vouch for them (every one, when they are all 0), whose times it takes anew,
// and rewrites what is missing or of another size there. A repair moves the times of the
// directories it writes into: the next start lists those once more.
cache_check check_and_mend(cache_run& run, const wchar_t* directory, bool writable) {
  cache_check found{cache_verdict::warm, take_directory_times(run.index, directory, run.times.times(), run.listed), 0};
  if (found.listed == 0) return found;
  found.verdict = cache_verdict::checked;
  found.damaged = find_damaged_entries(run.index, directory, run.listed, run.damaged, run.listing);
  if (found.damaged == 0) return found;
  // A cache this start may not write is not written into on a guess.
  if (!writable) fatal_path_system_error("Error, couldn't complete cache directory '", directory, "'.", ERROR_ACCESS_DENIED);
  repair_cache_entries(run.index, run.config, run.directories, directory, run.damaged);
  found.verdict = cache_verdict::repaired;
  return found;
}

// Checks and mends the held cache as its index allows, and writes the index anew when the
// check listed anything.
cache_check check_cache(cache_run& run, bool writable) {
  const std::uint64_t begun = trace_clock();
  read_times_record(run.times_path, run.times);
  const cache_check found = check_and_mend(run, run.directory, writable);
  if (found.verdict != cache_verdict::warm) write_times_record(run.times_path, run.times);
  static constexpr const char* verdict_texts[] = {
      "warm: every directory's time as recorded, nothing listed",
      "checked: directories listed, nothing missing",
      "repaired: entries missing or of another size were written again",
  };
  trace({"cache: ", verdict_texts[static_cast<int>(found.verdict)], " (", found.listed, " directories listed, ",
         found.damaged, " entries damaged), in ", trace_since{begun}});
  return found;
}

// Holds the existing cache for the rest of the process and makes sure that it is private;
// false, with the hold's `error`, when there is none. Any other failure ends the run.
bool hold_existing_cache(const cache_run& run, bool& writable, HANDLE& held, DWORD& error) {
  held = hold_cache_directory(run.directory, writable, error);
  if (held != INVALID_HANDLE_VALUE) {
    require_private_directory(held, run.directory, run.trusted);
    return true;
  }
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
  not_created(run.directory, error);
}

// Unpacks into `work_path`, which this start created and holds: the record of that unpack
// lives only as long as the unpack, and names the working directory, never the cache. The
// unpack's memory is freed when it returns, before the application runs.
void unpack_into(cache_run& run, unpack_session& session, const wchar_t* work_path) {
  run_record record(work_path);
  // The unpack made its target: nothing inside needs recording one by one.
  record.directory_created(work_path);
  payload_reader reader(run.config.attached_data, run.config.attached_data_length);
  const unpack_failure failure = session.unpack(reader, {run.directories, record}, writers_for_this_machine());
  if (failure.happened()) report_unpack_failure(failure);
}

// Unpacks into a working directory and publishes it as the cache, or uses the cache another
// start published first. Returns the held cache.
HANDLE create_cache(cache_run& run, bool& writable) {
  // The last error is that of the creation that failed.
  if (!run.directories.ensure_with_parents(run.parent, nullptr)) not_created(run.parent, win.GetLastError());
  // The parent the cache's rename lands in: no one else may have made or may change it.
  require_private_directory_at(run.parent, run.trusted);
  remove_abandoned_work_directories(run.parent, run.config.content_id);
  wchar_t work_path[path_capacity];
  DWORD error = ERROR_SUCCESS;
  const HANDLE work =
      create_work_directory(run.parent, run.config.content_id, &run.trusted.descriptor, work_path, error);
  if (work == INVALID_HANDLE_VALUE) not_created(work_path, error);
  trace({"cache: cold, unpacking into '", work_path, "'"});
  // Static: the splash's thread reads the unpack's progress until the process ends.
  static unpack_session session;
  // Only a start that unpacks shows the splash: a warm start has nothing to wait for.
  show_splash(run.config.splash, static_cast<std::size_t>(run.config.splash_length), run.config.unpacked_size,
              run.config.product, session.bytes_written());
  unpack_into(run, session, work_path);
  // Checked whole before it is published (a scanner may have taken a file meanwhile), so that a
  // published cache is complete; the directories' times, taken before that check, are kept by
  // the rename and become the cache's index.
  check_and_mend(run, work_path, true);

  const bool published = publish_work_directory(work, run.directory, error);
  win.CloseHandle(work);
  trace({"cache: ", published ? "published" : "another start published first", ", '", run.directory, "'"});
  if (!published) {
    remove_path_tree(work_path);
    if (error != ERROR_ALREADY_EXISTS) not_created(run.directory, error);
  }
  // Another start that published first has its cache used, checked as a warm start checks it.
  HANDLE held = INVALID_HANDLE_VALUE;
  if (!hold_existing_cache(run, writable, held, error)) not_created(run.directory, error);
  if (published) {
    write_times_record(run.times_path, run.times);
    keep_house(run);
  } else {
    check_cache(run, writable);
  }
  return held;
}

}  // namespace

int run_cached(const build_configuration& config, const wchar_t* cache_directory, int argc, wchar_t** argv) {
  cache_run run{config, load_cache_index(config.manifest, config.manifest_length), nullptr, nullptr, {}};
  run.damaged = static_cast<bool*>(std::malloc(run.index.count * sizeof(bool)));
  run.listed = static_cast<bool*>(std::malloc(run.index.directory_count * sizeof(bool)));
  if (run.damaged == nullptr || run.listed == nullptr) fatal_error("Error, couldn't allocate memory.");
  run.times = allocate_times_record(run.index.directory_count);
  copy_text(run.directory, path_capacity, cache_directory);
  if (!parent_directory(run.directory, run.parent)) bound_violated();
  times_path_of(run.directory, run.times_path);
  prepare_private_directories(run.trusted, run.directory);
  bool writable = false;
  bool daily = false;
  HANDLE held = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  if (hold_existing_cache(run, writable, held, error)) {
    // Both are checked on every start, before the index beside the cache is read: only who may
    // write the cache may write the index.
    require_private_directory_at(run.parent, run.trusted);
    check_cache(run, writable);
    // The mark of a cache in use is refreshed, house kept and the full check made beside the
    // application, at most once a day.
    daily = writable && refresh_last_used_mark_when_due(held);
    if (daily) keep_house(run);
  } else {
    held = create_cache(run, writable);
  }
  // `held` stays open until the process ends: the cache is in use.
  export_application_variables(argv[0]);
  // The start's check is done: its flags and listing are the background check's now, which
  // runs beside the application once it has begun.
  background_check check{run.index, run.directory, run.times_path, run.damaged, run.listing};
  int status = 0;
  if (config.main_is_program) {
    if (daily) start_background_check(check);
    status = static_cast<int>(run_main_program(run.directory, config.main_module));
  } else {
    argv[0] = const_cast<wchar_t*>(get_own_path(false));
    splash_follows(win.GetCurrentProcess(), win.GetCurrentProcessId());
    const run_code_function run_code = load_main_module(run.directory, config.main_module, run.module_path);
    if (daily) start_background_check(check);
    status = run_code(argc, argv, run.module_path);
  }
  close_splash();
  finish_background_check(check);
  return status;
}
