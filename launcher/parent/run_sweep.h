// The sweep: a default-mode parent, while its child runs, removes the run directories that
// earlier runs of launchers with the same spec left behind (a parent ended by force runs no
// clean-up) and that no run uses any more.
//
// Only directories of the run directory's shape (paths/run_directory_shape.h) in the target
// directory's parent are candidates: never other names, files or links, never the run's own
// directory, and never one whose creation time is less than sweep_grace_period old. A live run
// holds its directory (files/held_directory.h: the parent from its creation to its clean-up,
// the child while the application runs), so the sweep takes a candidate only by opening it
// with delete access and renaming it to a name of its own ("<name>~sweep-<pid>-<random>"),
// both refused while anyone holds it; what cannot be taken stays, silently. It then removes
// the renamed directory entry by entry by the removal walk's rules, in steps short enough that it
// can stop between any two: once the child has ended the parent stops it at the next step and
// leaves the rest (a renamed directory included) to a later start. It never prints and never
// touches the exit status.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "paths/path_spec.h"
#include "paths/run_directory_shape.h"

// Time the child runs before the sweep begins, so that the application's start shares the
// machine with nothing of it: a child reaches run_code in about 70 ms under Wine.
constexpr DWORD sweep_start_delay_ms = 500;

// A candidate younger than this (by its creation time, in FILETIME units: one minute) is left
// alone whatever its hold, so that a run is never raced between creating and holding its
// directory, whatever the system allows there.
constexpr std::uint64_t sweep_grace_period = 600000000ULL;

// Candidates one sweep takes at most; the rest wait for the next start.
constexpr std::size_t sweep_candidate_limit = 32;

// Reserved stack of the sweep thread (its path buffers are static).
constexpr std::size_t sweep_stack_size = 128 * 1024;

// What the sweep needs from the run: the spec and the values it was expanded with, and the
// run's own directory (a full path). All must stay valid until the sweep is stopped.
struct sweep_inputs {
  const wchar_t* spec;
  spec_context context;
  const wchar_t* target;
};

// Main thread, once the child runs: starts the sweep on a thread of its own (below normal
// priority), which waits sweep_start_delay_ms, makes the shape and sweeps. Does nothing when
// the sweep has already been stopped or no thread can be started.
void start_run_directory_sweep(const sweep_inputs& inputs);

// Any thread, any number of times: stops the sweep and returns once its thread has ended,
// which it does at its next step.
void stop_run_directory_sweep();

// The sweep itself, on the calling thread: takes and removes up to sweep_candidate_limit
// candidates beside `target` (the run's own directory, of the shape `shape`), stopping at the
// first step that finds `stop` set. Does nothing unless the shape is per-run and the run's own
// name has it.
void sweep_run_directories(const run_directory_shape& shape, const wchar_t* target, const std::atomic<bool>& stop);
