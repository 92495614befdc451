// The daily full check of a cache, beside the application: the names and sizes of every entry,
// on a thread of low priority started as run_code begins, so that the application's start pays
// nothing for it. It finds what the fast check (cache/cache_times.h) cannot see, a file whose
// size changed in place, and writes nothing while the application runs but the mark of what it
// found: it removes the cache's index of directory times, so that the next start lists every
// directory and repairs.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "cache/cache_contents.h"

// What the check came to.
enum class background_check_result : unsigned char {
  not_run,  // not started, or no thread for it
  stopped,  // the application ended first
  sound,    // every entry there with its size
  damaged,  // entries missing or of another size: the index was removed
};

// One check: what it works with (all of it the check's alone, and valid, until it is
// finished), its thread, and its result with the number of damaged entries and its time
// (FILETIME units), for a caller to report.
struct background_check {
  const cache_index& index;
  const wchar_t* directory;   // the cache
  const wchar_t* times_path;  // its index of directory times
  bool* damaged;              // index.count flags
  directory_listing& listing;
  std::atomic<bool> stop{false};
  HANDLE thread = nullptr;
  background_check_result result = background_check_result::not_run;
  std::size_t damaged_count = 0;
  std::uint64_t elapsed = 0;
};

// Reserved stack of the check's thread: a directory's path.
constexpr std::size_t background_check_stack_size = 64 * 1024;

// Starts `check` on a thread of its own at the lowest priority. Without a thread it does not
// run.
void start_background_check(background_check& check);

// Asks a running check to stop (it does before its next directory), waits for its thread and
// returns its result.
background_check_result finish_background_check(background_check& check);
