// Removing what a path names, a whole directory tree included, over extended-length paths
// (text/extended_path.h), so that no length limit leaves anything behind.
//
// Each call works with state of its own, so calls may run at once on different threads (the
// clean-up on the console handler's thread while the main thread removes something else); only
// a call that cannot get memory for its state waits for the one spare state. A tree is removed
// by several threads when the machine has several processors: the calling thread walks it, and
// whenever a helper is idle it hands that helper a subdirectory, whole, instead of entering it.
// A directory goes once everything below it has gone, whoever removed that. The sweep removes
// with the same walk one entry per step on its own thread, so that it can stop between any two.
//
// Nothing outside the tree is ever removed. A link (a junction, symbolic link or other reparse
// point) is removed itself and never entered. Where the system's deletion follows a link to a
// file or an empty directory instead of removing the link (Wine, whose ntdll exports
// wine_get_version, shows a Unix link to a file as a plain file, and its DeleteFileW, even
// through a handle opened with FILE_FLAG_OPEN_REPARSE_POINT, and its RemoveDirectoryW remove
// what the link points to: seen under Wine 8), every file is first opened and the system's name
// of what it reaches (links resolved) compared with the path the walk reaches it by, and a link
// or an entry that resolves elsewhere is left alone, with the directories that hold it: Wine
// offers no way to remove the link itself. That costs an open per file, paid only there.
#pragma once

#include <windows.h>

#include <atomic>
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

// What a removal came to, worst first where several apply.
enum class removal_result {
  removed,     // nothing of it is left (or nothing was there)
  left_links,  // all went but links this system cannot remove without reaching what they point
               // to, and the directories holding them: no later attempt can do better
  refused,     // something would not go (in use, refused, not listable): a later attempt may
  stopped,     // a removal in steps saw its stop before it was done
};

// Removes what the full path `path` names: a file; a link itself; a directory after everything
// below it, depth first. A deletion refused with ERROR_ACCESS_DENIED (a read-only, hidden or
// system attribute) is tried once more after the attributes are cleared; a link keeps its
// attributes, since changing them could reach what it points to. Reports nothing: what cannot
// be removed stays, and the walk goes on with the rest. A tree is removed with
// removal_threads_for_processors(usable_processor_count()) threads.
removal_result remove_path_tree(const wchar_t* path);

// remove_path_tree with `threads` threads (1: the calling thread alone), for the benchmark and
// the tests.
removal_result remove_path_tree_with_threads(const wchar_t* path, std::size_t threads);

// Removes everything below the directory `directory` (a full path) by remove_path_tree's rules
// on the calling thread alone, one file, link or emptied directory per step, looking at `stop`
// before each: stopped, leaving the rest, once it is set. `directory` itself stays (its caller
// may hold it).
removal_result remove_directory_contents_in_steps(const wchar_t* directory, const std::atomic<bool>& stop);
