// The sweep: a default-mode parent removes the run directories that earlier runs of launchers
// with the same spec left behind (a parent ended by force runs no clean-up) and that no run uses
// any more.
//
// Only directories of the run directory's shape (paths/run_directory_shape.h) in the target
// directory's parent are candidates, and only when that shape has literal text of its own (a
// last level of groups alone, "{RANDOM}" or "{PID}", has names that other programs' directories
// have too): never other names, files or links, never the run's own directory, and never one
// whose creation time is less than sweep_grace_period old. A candidate must also carry evidence
// that a launcher made it (files/directory_security.h, judge_launcher_evidence): its owner, and
// where the system keeps descriptors as written, the protected descriptor this run's own
// directory has. A live run holds its directory (files/held_directory.h: the parent from its
// creation to its clean-up, the child while the application runs), so the sweep takes a
// candidate only by opening it with delete access and renaming it to a name of its own
// ("<name>~sweep-<pid>-<random>"), both refused while anyone holds it: a held one is passed over
// at once. It then removes the renamed directory with the removal walk, one entry per step, so
// that it can stop between any two (a stopped sweep's leftover is a candidate again). What
// cannot go because of links (files/removal_walk.h), or would not go a second time, is renamed
// once more ("~kept-") and never taken again.
//
// The sweep runs on a thread of its own from sweep_start_delay_ms after the child's start. An
// application that ends before then (a command-line tool that ends at once) has it start at
// once, beside the parent's clean-up, with sweep_exit_allowance_ms more after that clean-up
// before it is stopped; one that ran longer had it stopped at its next step, as the clean-up
// begins. It never prints and never touches the exit status.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "files/directory_security.h"
#include "paths/path_spec.h"
#include "paths/run_directory_shape.h"

// Time the child runs before the sweep begins, so that the application's start shares the
// machine with nothing of it: a child reaches run_code in about 70 ms under Wine.
constexpr DWORD sweep_start_delay_ms = 500;

// What a sweep that had not begun when the application ended may still take of the parent's
// exit after its own clean-up (docs/performance.md: what it adds with no candidates and with
// the most).
constexpr DWORD sweep_exit_allowance_ms = 100;

// A candidate younger than this (by its creation time, in FILETIME units: one minute) is left
// alone whatever its hold, so that a run is never raced between creating and holding its
// directory, whatever the system allows there.
constexpr std::uint64_t sweep_grace_period = 600000000ULL;

// Candidates one sweep takes at most; the rest wait for the next start.
constexpr std::size_t sweep_candidate_limit = 32;

// Reserved stack of the sweep thread, which keeps its candidates and paths there.
constexpr std::size_t sweep_stack_size = 256 * 1024;

// What the sweep needs from the run: the spec and the values it was expanded with, the run's
// own directory (a full path) and its account and private descriptor. All must stay valid until
// the sweep is stopped.
struct sweep_inputs {
  const wchar_t* spec;
  spec_context context;
  const wchar_t* target;
  const private_directories* trusted;
};

// What the sweep made of a directory of its shape, and why: a value that a caller can print.
enum class sweep_verdict {
  not_of_shape,      // listed, but no name of the shape: never a candidate
  own,               // this run's own directory
  young,             // created less than the grace period ago
  candidate,         // to be taken
  too_long,          // its path, or the name the sweep would give it, does not fit
  held,              // someone holds it (a live run): passed over at once
  not_a_directory,   // opened, it is a file or a link
  not_opened,        // it could not be opened to be taken
  foreign_owner,     // another account owns it
  other_descriptor,  // not the protected descriptor of a launcher's directory
  unreadable,        // its descriptor, or this run's own, cannot be read or judged
  not_renamed,       // the rename that takes it was refused
  removed,           // taken and removed whole
  stopped,           // taken; the sweep stopped first: a later sweep finishes it
  refused,           // taken; something in it would not go: a later sweep tries once more
  kept,              // taken; what is left cannot go: renamed "~kept-", never taken again
};

// The verdict on the listed directory `name` (created at `created`, `now` being the time)
// before it is opened: not_of_shape, own (`own_name`), young or candidate, with
// `original_length` set to the length of its name of the shape (is_sweep_candidate). Pure.
sweep_verdict judge_listed_name(const run_directory_shape& shape, const wchar_t* name, const wchar_t* own_name,
                                std::uint64_t created, std::uint64_t now, std::size_t& original_length);

// This run's own directory's owner and access list as read back: what candidates are measured
// by. `length` 0 when they could not be read, and then nothing is swept.
struct own_descriptor {
  alignas(DWORD) unsigned char bytes[descriptor_buffer_size];
  ULONG length;
};

// Reads the descriptor of the directory `target` into `own`.
void read_own_descriptor(const wchar_t* target, own_descriptor& own);

// A candidate of one sweep, and what became of it.
struct sweep_candidate {
  wchar_t name[MAX_PATH];
  std::size_t original_length;  // of its name of the shape
  sweep_verdict verdict;
};

// One sweep's candidates, in the order listed.
struct sweep_list {
  sweep_candidate candidates[sweep_candidate_limit];
  std::size_t count;
};

// What a sweep measures candidates by.
struct sweep_basis {
  const run_directory_shape& shape;
  const wchar_t* target;  // the run's own directory, of the shape
  const private_directories& trusted;
  const own_descriptor& own;
};

// Main thread, once the child runs: reads this run's own descriptor and starts the sweep on a
// thread of its own (below normal priority), which waits sweep_start_delay_ms (or until
// hurried), makes the shape and sweeps. Does nothing when the sweep has already been stopped or
// no thread can be started.
void start_run_directory_sweep(const sweep_inputs& inputs);

// The application has ended: a sweep still waiting for its start begins at once. False when it
// had begun already (it has had its time, and is stopped as before): true when hurried, or when
// there is no sweep.
bool hurry_run_directory_sweep();

// Any thread, any number of times: gives the sweep up to `allowance_ms` to finish, then stops it
// at its next step; returns once its thread has ended (a step is one file, link or directory:
// within a few milliseconds). Later starts do nothing.
void stop_run_directory_sweep(DWORD allowance_ms);

// The sweep itself, on the calling thread: lists up to sweep_candidate_limit candidates beside
// the basis's target into `list`, then takes and removes them in turn, setting each verdict,
// until it finds `stop` set. Lists nothing unless the shape is per-run with literal text and the
// run's own name has it.
void sweep_run_directories(const sweep_basis& basis, const std::atomic<bool>& stop, sweep_list& list);
