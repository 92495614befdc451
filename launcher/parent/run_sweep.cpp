#include "parent/run_sweep.h"

#include <cwchar>

#include "files/held_directory.h"
#include "files/removal_walk.h"
#include "platform/platform.h"
#include "process/clock.h"
#include "text/extended_path.h"
#include "text/random_text.h"
#include "text/wide_text.h"

namespace {

// The buffers of one sweep (one runs at a time: the sweep thread's, or a test's).
// The candidates' names: the listing is closed before any is renamed, so that none comes up
// again under its new name. One name is at most MAX_PATH units on every file system.
wchar_t candidates[sweep_candidate_limit][MAX_PATH];
std::size_t original_lengths[sweep_candidate_limit];
// The directory being emptied, in extended-length form, and the entry its search just read.
wchar_t peel_path[extended_path_capacity];
WIN32_FIND_DATAW peel_found;

// The sweep thread and its stop. Process-wide: the main thread and the console handler's
// thread both stop it, through the clean-up.
struct sweep_control {
  SRWLOCK lock = SRWLOCK_INIT;  // guards everything but `stop`, which the steps read
  CONDITION_VARIABLE stopped = CONDITION_VARIABLE_INIT;
  std::atomic<bool> stop{false};
  HANDLE thread = nullptr;  // kept open for the process's life, so any thread may wait on it
  sweep_inputs inputs = {};
  wchar_t target[path_capacity] = {};
  run_directory_shape shape = {};
};
sweep_control control;

// Appends a separator and `name` to the first `length` units of peel_path; false, with
// peel_path cut back, when that does not fit.
bool extend_peel_path(std::size_t length, const wchar_t* name) {
  const std::size_t name_length = std::wcslen(name);
  peel_path[length] = L'\0';
  if (length + 1 + name_length + 1 > extended_path_capacity) return false;
  peel_path[length] = L'\\';
  std::wmemcpy(peel_path + length + 1, name, name_length + 1);
  return true;
}

// What one pass over a directory's entries came to.
enum class peel_pass { emptied, descended, stopped, unlistable };

// With peel_path naming a directory (its first `length` units): removes the files and links
// in it, one per step, until it meets a directory (no link), into which peel_path then
// descends. A directory that cannot be listed is never taken for an empty one.
peel_pass remove_files_or_descend(std::size_t length, const std::atomic<bool>& stop) {
  if (!extend_peel_path(length, L"*")) return peel_pass::unlistable;
  const HANDLE search = win.FindFirstFileExW(peel_path, FindExInfoBasic, &peel_found, FindExSearchNameMatch, nullptr, 0);
  peel_path[length] = L'\0';
  if (search == INVALID_HANDLE_VALUE) return peel_pass::unlistable;
  peel_pass pass = peel_pass::emptied;
  do {
    if (stop.load()) {
      pass = peel_pass::stopped;
      break;
    }
    // A name too long for the buffer stays, and so does its directory.
    if (is_dot_name(peel_found.cFileName) || !extend_peel_path(length, peel_found.cFileName)) continue;
    const DWORD attributes = peel_found.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      pass = peel_pass::descended;
      break;
    }
    remove_entry(peel_path, attributes);
    peel_path[length] = L'\0';
  } while (win.FindNextFileW(search, &peel_found));
  win.FindClose(search);
  return pass;
}

// Removes everything below the directory `root` (a full path) by the removal walk's rules, one
// file, link or emptied directory per step, so that `stop` is looked at between any two; `root`
// itself stays. True once it is empty, with peel_path naming `root` (in extended-length form);
// false when stopped or when something in it could not be listed or would not go (what is left
// waits for a later sweep).
bool remove_contents_in_steps(const wchar_t* root, const std::atomic<bool>& stop) {
  if (!to_extended_path(root, peel_path, extended_path_capacity)) return false;
  const std::size_t root_length = std::wcslen(peel_path);
  std::size_t length = root_length;
  for (;;) {
    const peel_pass pass = remove_files_or_descend(length, stop);
    if (pass == peel_pass::stopped || pass == peel_pass::unlistable) return false;
    if (pass == peel_pass::descended) {
      length = std::wcslen(peel_path);
      continue;
    }
    if (length == root_length) return true;
    if (!remove_entry(peel_path, FILE_ATTRIBUTE_DIRECTORY)) return false;
    // Up to the directory it was in, whose separator extend_peel_path wrote after the root.
    do --length;
    while (peel_path[length] != L'\\');
    peel_path[length] = L'\0';
  }
}

// Writes `parent`\<the first `original_length` units of `name`>~sweep-<pid>-<random> into
// `swept` (path_capacity units): the name this sweep gives a directory it takes.
void make_swept_path(const wchar_t* parent, const wchar_t* name, std::size_t original_length, wchar_t* swept) {
  wchar_t original[MAX_PATH];
  std::wmemcpy(original, name, original_length);
  original[original_length] = L'\0';
  wchar_t random[random_text_length + 1];
  fresh_random_text(random);
  wchar_t suffix[MAX_PATH];
  make_owned_suffix(swept_marker, win.GetCurrentProcessId(), random, suffix, MAX_PATH);
  join_path(swept, parent, original);
  append_text(swept, path_capacity, suffix);
}

// Takes the candidate `name` in `parent`: opens it with delete access (refused while a run
// holds it), makes sure through that handle that it is a directory and no link, renames it to
// a swept name, and removes it while holding it as a run would (a listing cannot open a
// directory held with delete access under Wine), so that no one can put something else in its
// place meanwhile. Whatever fails leaves it, silently.
void take_and_remove(const wchar_t* parent, const wchar_t* name, std::size_t original_length,
                     const std::atomic<bool>& stop) {
  wchar_t path[path_capacity];
  join_path(path, parent, name);
  const HANDLE taken = win.CreateFileW(path, DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                       hold_share, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (taken == INVALID_HANDLE_VALUE) return;
  FILE_BASIC_INFO basic = {};
  const bool plain_directory = win.GetFileInformationByHandleEx(taken, FileBasicInfo, &basic, sizeof basic) &&
                               (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                               !(basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  wchar_t swept[path_capacity];
  make_swept_path(parent, name, original_length, swept);
  DWORD error = ERROR_SUCCESS;
  const bool renamed = plain_directory && rename_held_directory(taken, swept, error);
  win.CloseHandle(taken);
  if (!renamed) return;
  const HANDLE held = hold_directory(swept, FILE_LIST_DIRECTORY, error);
  if (held == INVALID_HANDLE_VALUE) return;
  const bool emptied = remove_contents_in_steps(swept, stop);
  win.CloseHandle(held);
  if (emptied) remove_entry(peel_path, FILE_ATTRIBUTE_DIRECTORY);
}

// Collects into `candidates`, up to the limit, the names in `parent` that a sweep may take:
// directories (no links) of the shape other than `own_name`, created at least the grace period
// ago. Returns how many.
std::size_t collect_candidates(const run_directory_shape& shape, const wchar_t* parent, const wchar_t* own_name,
                               const std::atomic<bool>& stop) {
  wchar_t pattern[path_capacity];
  join_path(pattern, parent, L"*");
  WIN32_FIND_DATAW found;
  const HANDLE search =
      win.FindFirstFileExW(pattern, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return 0;
  const std::uint64_t now = current_file_time();
  std::size_t count = 0;
  do {
    if (stop.load()) break;
    const DWORD attributes = found.dwFileAttributes;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    std::size_t original_length = 0;
    if (std::wcscmp(found.cFileName, own_name) == 0 || !is_sweep_candidate(shape, found.cFileName, original_length))
      continue;
    const std::uint64_t created = file_time_value(found.ftCreationTime);
    if (created > now || now - created < sweep_grace_period) continue;
    copy_text(candidates[count], MAX_PATH, found.cFileName);
    original_lengths[count++] = original_length;
  } while (count < sweep_candidate_limit && win.FindNextFileW(search, &found));
  win.FindClose(search);
  return count;
}

DWORD WINAPI run_sweep(void*) {
  {
    const exclusive_hold guard(control.lock);
    // Woken early only by a stop (a spurious wake-up waits once more).
    while (!control.stop.load() &&
           win.SleepConditionVariableSRW(&control.stopped, &control.lock, sweep_start_delay_ms, 0)) {
    }
  }
  if (!control.stop.load() && make_run_directory_shape(control.inputs.spec, control.inputs.context, control.shape))
    sweep_run_directories(control.shape, control.target, control.stop);
  return 0;
}

}  // namespace

void start_run_directory_sweep(const sweep_inputs& inputs) {
  const exclusive_hold guard(control.lock);
  if (control.stop.load() || control.thread != nullptr) return;
  control.inputs = inputs;
  copy_text(control.target, path_capacity, inputs.target);
  control.inputs.target = control.target;
  control.thread =
      win.CreateThread(nullptr, sweep_stack_size, run_sweep, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (control.thread != nullptr) win.SetThreadPriority(control.thread, THREAD_PRIORITY_BELOW_NORMAL);
}

void stop_run_directory_sweep() {
  HANDLE thread = nullptr;
  {
    const exclusive_hold guard(control.lock);
    control.stop.store(true);
    win.WakeConditionVariable(&control.stopped);
    thread = control.thread;
  }
  if (thread != nullptr) win.WaitForSingleObject(thread, INFINITE);
}

void sweep_run_directories(const run_directory_shape& shape, const wchar_t* target, const std::atomic<bool>& stop) {
  wchar_t own[path_capacity];
  copy_text(own, path_capacity, target);
  for (std::size_t length = std::wcslen(own); length > 0 && own[length - 1] == L'\\';) own[--length] = L'\0';
  wchar_t parent[path_capacity];
  if (!shape.per_run || !parent_directory(own, parent)) return;
  const wchar_t* own_name = own + std::wcslen(parent) + 1;
  // A name that its own spec would not give (the system changed it: a trailing dot, say)
  // means the shape cannot be trusted: nothing is swept.
  if (!has_run_directory_shape(shape, own_name, std::wcslen(own_name))) return;
  const std::size_t count = collect_candidates(shape, parent, own_name, stop);
  for (std::size_t i = 0; i < count && !stop.load(); ++i) take_and_remove(parent, candidates[i], original_lengths[i], stop);
}
