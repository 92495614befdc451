// An unpack's failures: each one a value with its place in the stream, their one report, and
// what the threads of the parent's pipelined unpack know of them (the earliest one in stream
// order that any of them has met, and whether each must stop waiting). The session
// (unpack_session.h) owns that record; the walk and the writers note failures there, and the
// ring's and the writers' waits ask it whether to go on.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "payload/step_ring.h"

enum class failure_kind {
  decode,         // the stream cannot be decoded that far: "Error, couldn't decode attached data."
  open,           // the entry's file cannot be created: "Error, failed to open '<path>' for writing."
  write,          // a write failed: "Error, couldn't unpack file to target path." and the system error
  path_too_long,  // the entry's path would not fit a path buffer: the run ends silently
};

// An unpack's failure, with its place in the stream (step_ring.h); `point` is no_failure while
// there is none.
struct unpack_failure {
  failure_point point = no_failure;
  failure_kind kind = failure_kind::decode;
  std::uint32_t error = 0;        // the system error of a failed write
  const wchar_t* path = nullptr;  // the file that cannot be created; lives until the report
  bool happened() const { return point.entry != no_failure.entry; }
};

// Ends the run with the report of `failure` (which happened): the messages above, status 2, or
// the silent end of a path that does not fit.
[[noreturn]] void report_unpack_failure(const unpack_failure& failure);

// What the threads of the pipelined unpack know of its failures.
class unpack_failures {
 public:
  // Forgets every failure and stop: for the start of an unpack.
  void reset();

  // Keeps `failure` when it comes before every failure noted so far (step_ring.h: is_earlier).
  // Any thread.
  void note(const unpack_failure& failure);

  // The earliest failure noted; read once every thread that notes has stopped.
  const unpack_failure& first() const { return first_; }

  // The entry of the earliest failure (no_failure.entry while there is none), read without a
  // lock so that a thread may ask while it holds the ring's or the writers' lock.
  std::uint64_t first_entry() const { return first_entry_.load(); }

  // Asks the writers to quit once they have no entry, and to drop the one they have.
  void stop_writers() { writers_quit_.store(true); }
  bool writers_quit() const { return writers_quit_.load(); }

  // True once the walk must stop: an interrupt, or a failure noted by anyone.
  bool walk_must_stop() const;

  // True once a writer's work on `entry` is no longer wanted: the writers must quit, a failure
  // before it is known (the sequential unpack would never have reached it), or an interrupt.
  bool entry_stopped(std::uint64_t entry) const;

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;  // guards first_
  unpack_failure first_;
  std::atomic<std::uint64_t> first_entry_{no_failure.entry};
  std::atomic<bool> writers_quit_{false};
};
