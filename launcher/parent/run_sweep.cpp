#include "parent/run_sweep.h"

#include <cwchar>

#include "diag/trace.h"
#include "files/held_directory.h"
#include "files/removal_walk.h"
#include "files/subdirectories.h"
#include "platform/platform.h"
#include "process/clock.h"
#include "text/random_text.h"
#include "text/wide_text.h"

namespace {

// Room for "<marker><pid>-<random>" and its NUL: a marker of at most 7 units, ten digits.
constexpr std::size_t marker_suffix_capacity = 32;

// What the trace says of each sweep_verdict, in its order.
constexpr const char* verdict_texts[] = {
    "not of the shape",
    "this run's own",
    "younger than the grace period, left",
    "a candidate",
    "its path does not fit, left",
    "held by a live run, left",
    "not a directory, left",
    "could not be opened, left",
    "owned by another account, left",
    "not protected as a launcher's directory, left",
    "its descriptor cannot be judged, left",
    "the rename that takes it was refused, left",
    "removed",
    "taken; the sweep stopped first",
    "taken; something in it would not go yet",
    "taken; what is left cannot go: kept",
};
static_assert(sizeof verdict_texts / sizeof verdict_texts[0] == static_cast<int>(sweep_verdict::kept) + 1,
              "a text for each verdict");

void trace_verdict(const wchar_t* parent, const wchar_t* name, sweep_verdict verdict) {
  trace({"sweep: '", parent, "\\", name, "': ", verdict_texts[static_cast<int>(verdict)]});
}

// The sweep thread and its stop. Process-wide: the main thread and the console handler's
// thread both stop it, through the clean-up.
struct sweep_control {
  SRWLOCK lock = SRWLOCK_INIT;  // guards everything but `stop`, which the steps read
  CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT;
  std::atomic<bool> stop{false};
  bool hurry = false;
  bool begun = false;  // the thread has left its start delay
  HANDLE thread = nullptr;  // kept open for the process's life, so any thread may wait on it
  sweep_inputs inputs = {};
  wchar_t target[path_capacity] = {};
  own_descriptor own = {};
};
sweep_control control;

// One sweep's work: its basis, its stop, the target's parent and own name, and its list.
struct sweep_pass {
  const sweep_basis& basis;
  const std::atomic<bool>& stop;
  sweep_list& list;
  std::uint64_t now;
  const wchar_t* own_name;  // in `own`
  wchar_t own[path_capacity];
  wchar_t parent[path_capacity];
};

bool collect_candidate(const WIN32_FIND_DATAW& found, void* context) {
  sweep_pass& pass = *static_cast<sweep_pass*>(context);
  if (pass.stop.load()) return false;
  std::size_t original_length = 0;
  const sweep_verdict verdict = judge_listed_name(pass.basis.shape, found.cFileName, pass.own_name,
                                                  file_time_value(found.ftCreationTime), pass.now, original_length);
  if (verdict == sweep_verdict::young) trace_verdict(pass.parent, found.cFileName, verdict);
  if (verdict != sweep_verdict::candidate) return true;
  sweep_candidate& candidate = pass.list.candidates[pass.list.count++];
  copy_text(candidate.name, MAX_PATH, found.cFileName);
  candidate.original_length = original_length;
  candidate.verdict = sweep_verdict::candidate;
  return pass.list.count < sweep_candidate_limit;
}

// Writes `parent`\<the candidate's name of the shape><marker><pid>-<random> into `path`
// (path_capacity units): a name this sweep gives a directory it takes. False when it does not
// fit.
bool make_marked_path(const wchar_t* parent, const sweep_candidate& candidate, const wchar_t* marker, wchar_t* path) {
  wchar_t name[MAX_PATH + marker_suffix_capacity];
  std::wmemcpy(name, candidate.name, candidate.original_length);
  wchar_t random[random_text_length + 1];
  fresh_random_text(random);
  make_owned_suffix(marker, win.GetCurrentProcessId(), random, name + candidate.original_length, marker_suffix_capacity);
  return join_path_if_it_fits(path, path_capacity, parent, name);
}

// The judgement of a candidate's evidence while it is being taken (take_directory's `accept`).
struct evidence_check {
  const sweep_basis& basis;
  sweep_verdict verdict;  // not_opened until the taking handle is judged
};

bool made_by_a_launcher(HANDLE taken, void* context) {
  evidence_check& check = *static_cast<evidence_check*>(context);
  alignas(DWORD) unsigned char descriptor[descriptor_buffer_size];
  ULONG length = 0;
  const launcher_evidence evidence =
      check.basis.own.length != 0 &&
              NT_SUCCESS(win.NtQuerySecurityObject(taken, judged_security, descriptor, sizeof descriptor, &length))
          ? judge_launcher_evidence(check.basis.own.bytes, check.basis.own.length, descriptor, length, check.basis.trusted)
          : launcher_evidence::not_understood;
  check.verdict = evidence == launcher_evidence::made_by_a_launcher ? sweep_verdict::candidate
                  : evidence == launcher_evidence::foreign_owner    ? sweep_verdict::foreign_owner
                  : evidence == launcher_evidence::other_descriptor ? sweep_verdict::other_descriptor
                                                                    : sweep_verdict::unreadable;
  return check.verdict == sweep_verdict::candidate;
}

// Takes and removes one candidate. It is removed while held as a run holds its directory (a
// listing cannot open a directory held with delete access under Wine), so that no one can put
// something else in its place meanwhile. Returns its verdict.
sweep_verdict take_and_remove(const sweep_pass& pass, const sweep_candidate& candidate) {
  wchar_t path[path_capacity];
  wchar_t swept[path_capacity];
  if (!join_path_if_it_fits(path, path_capacity, pass.parent, candidate.name) ||
      !make_marked_path(pass.parent, candidate, swept_marker, swept))
    return sweep_verdict::too_long;
  // Taken through a handle opened with delete access (refused while anyone holds it, and never
  // waited for), judged through it and renamed through it.
  evidence_check check{pass.basis, sweep_verdict::not_opened};
  DWORD error = ERROR_SUCCESS;
  if (!take_directory(path, swept, made_by_a_launcher, &check, error)) {
    if (check.verdict == sweep_verdict::candidate) return sweep_verdict::not_renamed;
    if (check.verdict != sweep_verdict::not_opened) return check.verdict;
    return error == ERROR_SHARING_VIOLATION ? sweep_verdict::held
           : error == ERROR_DIRECTORY      ? sweep_verdict::not_a_directory
                                           : sweep_verdict::not_opened;
  }
  const HANDLE held = hold_directory(swept, FILE_LIST_DIRECTORY, error, 1);
  if (held == INVALID_HANDLE_VALUE) return sweep_verdict::held;
  removal_result result = remove_directory_contents_in_steps(swept, pass.stop);
  win.CloseHandle(held);
  if (result == removal_result::removed) result = remove_path_tree_with_threads(swept, 1);
  if (result == removal_result::removed) return sweep_verdict::removed;
  if (result == removal_result::stopped) return sweep_verdict::stopped;
  // A directory refused for the first time is tried once more by a later sweep; one that a sweep
  // took before (a name with the sweep's marker), or that holds what cannot go, is kept.
  const bool taken_before = candidate.name[candidate.original_length] != L'\0';
  if (result == removal_result::refused && !taken_before) return sweep_verdict::refused;
  wchar_t kept[path_capacity];
  return make_marked_path(pass.parent, candidate, kept_marker, kept) &&
                 take_directory(swept, kept, nullptr, nullptr, error)
             ? sweep_verdict::kept
             : sweep_verdict::refused;
}

DWORD WINAPI run_sweep(void*) {
  {
    const exclusive_hold guard(control.lock);
    // Woken early only by a stop or a hurry (a spurious wake-up waits once more).
    while (!control.stop.load() && !control.hurry &&
           win.SleepConditionVariableSRW(&control.wake, &control.lock, sweep_start_delay_ms, 0)) {
    }
    control.begun = true;
  }
  run_directory_shape shape;
  sweep_list list;
  if (!control.stop.load() && control.inputs.trusted != nullptr &&
      make_run_directory_shape(control.inputs.spec, control.inputs.context, shape))
    sweep_run_directories({shape, control.target, *control.inputs.trusted, control.own}, control.stop, list);
  return 0;
}

}  // namespace

sweep_verdict judge_listed_name(const run_directory_shape& shape, const wchar_t* name, const wchar_t* own_name,
                                std::uint64_t created, std::uint64_t now, std::size_t& original_length) {
  if (!is_sweep_candidate(shape, name, original_length)) return sweep_verdict::not_of_shape;
  if (std::wcscmp(name, own_name) == 0) return sweep_verdict::own;
  if (created > now || now - created < sweep_grace_period) return sweep_verdict::young;
  return sweep_verdict::candidate;
}

void read_own_descriptor(const wchar_t* target, own_descriptor& own) {
  own.length = 0;
  const HANDLE directory = open_to_read_descriptor(target);
  if (directory == INVALID_HANDLE_VALUE) return;
  ULONG length = 0;
  if (NT_SUCCESS(win.NtQuerySecurityObject(directory, judged_security, own.bytes, sizeof own.bytes, &length)))
    own.length = length;
  win.CloseHandle(directory);
}

void start_run_directory_sweep(const sweep_inputs& inputs) {
  const exclusive_hold guard(control.lock);
  if (control.stop.load() || control.thread != nullptr) return;
  control.inputs = inputs;
  copy_text(control.target, path_capacity, inputs.target);
  read_own_descriptor(control.target, control.own);
  control.thread =
      win.CreateThread(nullptr, sweep_stack_size, run_sweep, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (control.thread != nullptr) win.SetThreadPriority(control.thread, THREAD_PRIORITY_BELOW_NORMAL);
}

bool hurry_run_directory_sweep() {
  const exclusive_hold guard(control.lock);
  if (control.begun) return false;
  control.hurry = true;
  // The application has ended: nothing is left to yield to, and the parent's exit waits.
  if (control.thread != nullptr) win.SetThreadPriority(control.thread, THREAD_PRIORITY_NORMAL);
  win.WakeConditionVariable(&control.wake);
  return true;
}

void stop_run_directory_sweep(DWORD allowance_ms) {
  HANDLE thread = nullptr;
  {
    const exclusive_hold guard(control.lock);
    thread = control.thread;
  }
  if (thread != nullptr && allowance_ms != 0 && win.WaitForSingleObject(thread, allowance_ms) == WAIT_OBJECT_0) {
    control.stop.store(true);
    return;
  }
  {
    const exclusive_hold guard(control.lock);
    control.stop.store(true);
    win.WakeConditionVariable(&control.wake);
  }
  if (thread != nullptr) win.WaitForSingleObject(thread, INFINITE);
}

void sweep_run_directories(const sweep_basis& basis, const std::atomic<bool>& stop, sweep_list& list) {
  list.count = 0;
  if (!basis.shape.per_run || !basis.shape.has_literal) {
    trace({"sweep: none, the last level is not one per run with literal text of its own"});
    return;
  }
  sweep_pass pass{basis, stop, list, current_file_time(), nullptr, {}, {}};
  copy_text(pass.own, path_capacity, basis.target);
  for (std::size_t length = std::wcslen(pass.own); length > 0 && pass.own[length - 1] == L'\\';) pass.own[--length] = L'\0';
  copy_text(pass.parent, path_capacity, pass.own);
  if (!cut_to_parent(pass.parent)) return;
  pass.own_name = pass.own + std::wcslen(pass.parent) + 1;
  // A name that its own spec would not give (the system changed it: a trailing dot, say)
  // means the shape cannot be trusted: nothing is swept.
  if (!has_run_directory_shape(basis.shape, pass.own_name, std::wcslen(pass.own_name))) return;
  for_each_subdirectory(pass.parent, collect_candidate, &pass);
  trace({"sweep: ", list.count, " candidates of the run directories' shape in '", pass.parent, "'"});
  for (std::size_t i = 0; i < list.count && !stop.load(); ++i) {
    list.candidates[i].verdict = take_and_remove(pass, list.candidates[i]);
    trace_verdict(pass.parent, list.candidates[i].name, list.candidates[i].verdict);
  }
}
