// Removing what the run created after the run, and on console interrupt, close, log-off or
// shut-down while the parent runs: the target directory when the run created it, else only the
// files and directories it wrote there (files/run_record.h). The parent's hold on the run
// directory is released first, and the sweep (parent/run_sweep.h) stopped.
//
// The state here is process-wide because the console handler reaches it from a thread of its
// own, at any moment.
#pragma once

#include <windows.h>

#include <atomic>

#include "files/run_record.h"

// Time a running child gets to end by itself before a clean-up ends it.
constexpr DWORD child_grace_period_ms = 5000;
// Exit code given to a child ended by force: the status of a process ended by an interrupt,
// so an interrupted run is never reported as a success.
constexpr UINT forced_child_exit_code = 0xC000013A;  // STATUS_CONTROL_C_EXIT
// Removal attempts per clean-up, and the pause between two of them.
constexpr int removal_attempts = 21;
constexpr DWORD removal_pause_ms = 100;

// The running child's process handle, or null. Set by launch_child on the main thread once
// the child has started; the handler's thread reads it. Only the main thread closes it, after
// taking it out with retire_child_process().
extern std::atomic<HANDLE> child_process;

// The record of the parent's unpack, whose outputs a clean-up removes. Set once by the run
// sequence just before the first entry is read (hand_record_to_cleanup); while null a clean-up
// leaves the file system alone.
extern std::atomic<const run_record*> cleanup_record;

// Makes the record of the parent's unpack into `target` (a full path) and sets cleanup_record
// to it. The record is never destroyed, so that a console event arriving at any moment, while
// exit() runs the destructors of statics included, reads a whole record.
run_record& hand_record_to_cleanup(const wchar_t* target);

// The parent's hold on its run directory (files/held_directory.h), or null: set by the run
// sequence once the directory is created (or found), closed by the clean-up right before it
// removes anything, since a held directory cannot be removed.
extern std::atomic<HANDLE> run_directory_hold;

// Main thread, after its own wait: takes the handle out of child_process once no clean-up is
// using it, and returns it for the caller to close. The handle is thus closed exactly once and
// never while the handler waits on it or ends the child.
HANDLE retire_child_process();

// What a clean-up came to: a value a caller can print.
enum class cleanup_result {
  nothing_recorded,  // cleanup_record was not set: the file system is left alone
  removed,           // everything the run created is gone
  left_links,        // all went but links that cannot be removed here, and what holds them
  gave_up,           // something would not go within the attempts
};

// Gives a running child the grace period and ends it if needed, then (once cleanup_record is
// set) releases run_directory_hold and removes what the run created (files/removal_walk.h over
// each path of the record), with up to 21 attempts 100 ms apart while something is refused.
// With `sweep_allowance_ms` 0 (a console event), or once the sweep has begun, it is stopped
// first, so that it takes at most a step of the handler's or the exit's time; a sweep that had
// not begun (the application ended within its start delay) starts at once, goes on beside the
// removal, and is stopped after up to that many more milliseconds. Reports nothing.
// Two removals never overlap: a second caller waits for the first.
cleanup_result cleanup_target(DWORD sweep_allowance_ms);

// For interrupt, break, close, log-off and shut-down: raises the interrupt, which waits until
// the main thread has stopped unpacking for good or has started the child, then runs
// cleanup_target(0). Returns FALSE in every case so that the next handler (by default the
// system's, which ends the process) runs.
BOOL WINAPI console_control_handler(DWORD control_type);
