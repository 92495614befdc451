// Removing what a path names, a whole directory tree included, over extended-length paths
// (text/extended_path.h), so that no length limit leaves anything behind.
//
// Each call works with state of its own, so calls may run at once on different threads (the
// clean-up on the console handler's thread while the main thread removes something else); only
// a call that cannot get memory for its state waits for the one spare state. A tree is removed
// by several threads when the machine has several processors: the calling thread walks it, and
// whenever a helper is idle it hands that helper a subdirectory, whole, instead of entering it.
// A directory goes once everything below it has gone, whoever removed that.
#pragma once

#include <windows.h>

#include <cstddef>

// The most threads one removal uses, the calling one included, whatever the machine: a bound
// on the threads and on their walk states.
constexpr std::size_t max_removal_threads = 4;

// Threads for a removal on a machine with `processors` processors: one per processor, up to
// max_removal_threads. Deleting a file costs the system far more than the walk's own work, so
// threads help as long as the system can work on several deletions at once (docs/performance.md).
constexpr std::size_t removal_threads_for_processors(std::size_t processors) {
  return processors < 1 ? 1 : processors > max_removal_threads ? max_removal_threads : processors;
}

// Removes what the full path `path` names: a file; a link (a junction, symbolic link or any
// other reparse point) itself, never what it points to; a directory after everything below it,
// depth first, where links are again removed themselves and never entered. A deletion refused
// with ERROR_ACCESS_DENIED (a read-only, hidden or system attribute) is tried once more after
// the attributes are cleared; a link keeps its attributes, since changing them could reach what
// it points to. Reports nothing: what cannot be removed stays, and the walk goes on with the
// rest. A tree is removed with removal_threads_for_processors(usable_processor_count()) threads.
void remove_path_tree(const wchar_t* path);

// Removes the one file, link or empty directory that the full path `path` names, `attributes`
// being its attributes as a listing showed them, with remove_path_tree's rules: a refusal with
// ERROR_ACCESS_DENIED is tried once more after the attributes are cleared, except for a link.
// Returns whether it went. For a walk of its own that removes one step at a time.
bool remove_entry(const wchar_t* path, DWORD attributes);

// remove_path_tree with `threads` threads (1: the calling thread alone), for the benchmark and
// the tests.
void remove_path_tree_with_threads(const wchar_t* path, std::size_t threads);

// True when the full path `path` (of any length) names something that exists.
bool path_exists(const wchar_t* path);
