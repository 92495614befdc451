// The parent's unpack as one object: the unpack session. It owns everything the unpack's
// threads share (the ring of decoded steps, the writers and their window of entries, the file
// closer, the record of failures) and the walk's place in the stream, and passes each thread
// what it needs; nothing of it lies at namespace scope.
//
// Threads while it unpacks:
//   - the calling (main) thread walks the entry stream (pipelined_walk.cpp): it reads each
//     entry's name and size from the ring, makes its directories and hands the entry to the
//     writers, or writes it itself when there are none; then it settles (unpack_settlement.cpp);
//   - a decoder thread runs the reader's decoding steps into the ring (decoded_steps.h);
//   - writer threads, one per processor up to four, write the entries' files (entry_writers.h);
//   - a closer thread closes the written files (files/file_closer.h).
// docs/architecture.md draws it.
//
// Files, contents, directories, reports, statuses and what a failure leaves behind are those of
// the sequential unpack (unpack.h), which this falls back on without the memory or the threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "files/file_closer.h"
#include "payload/decoded_steps.h"
#include "payload/entry_writers.h"
#include "payload/payload_reader.h"
#include "payload/stream_cursor.h"
#include "payload/unpack.h"
#include "payload/unpack_failures.h"

// What an unpack did: for a report of the run.
struct unpack_figures {
  std::size_t writers;    // writer threads beside the walk (0: the walk or the sequential unpack wrote)
  std::uint64_t entries;  // entries whose header was read
  std::uint64_t bytes;    // entry content written
};

class unpack_session {
 public:
  unpack_session();
  unpack_session(const unpack_session&) = delete;
  unpack_session& operator=(const unpack_session&) = delete;

  // Entry content written so far: the counter a splash's progress line follows, from its own
  // thread. Lives as long as the session.
  const std::atomic<std::uint64_t>& bytes_written() const { return counts_.bytes; }

  unpack_figures figures() const { return {writers_used_, counts_.entries, counts_.bytes.load()}; }

  // Unpacks the entry stream of `reader` (nothing read yet) below `target`, the decoding, the
  // writing and the closing of files on threads of their own, with `writers` writer threads
  // (step_ring.h) when `target`'s record says the unpack created its target directory and
  // `writers` is at least two; else the walk writes every entry itself. Every file is closed
  // and every thread ended when it returns (the child could not load a module still open for
  // writing), and the session's memory freed.
  //
  // Returns the failure the sequential unpack would have met (none when the unpack is whole;
  // its path lies in the session), for the caller to report (report_unpack_failure) once it
  // has done what it must first: the
  // earliest in stream order, returned once no earlier entry can fail any more and what was
  // done for later entries is undone. Once the main thread is interrupted (interrupt/) the walk
  // or a writer notices it within one decoding step or chunk; every thread is then stopped, the
  // file being written closed, and the main thread stops for good (stop_for_interrupt). Without
  // the memory or the threads this is the sequential unpack, on which an interrupt stops the
  // main thread only at the start of the child.
  unpack_failure unpack(payload_reader& reader, const unpack_target& target, std::size_t writers);

 private:
  enum class walk_end { done, failed, stopped };

  bool start(payload_reader& reader);
  void free_memory();
  // pipelined_walk.cpp: the walk, and how it ends at a failure of its own (or a stop, when the
  // steps stopped coming).
  walk_end walk(const unpack_target& target, std::size_t writers);
  walk_end walk_failed(const unpack_failure& failure, const step_source& steps);
  // unpack_settlement.cpp
  unpack_failure settle(walk_end end);
  void stop_threads();
  void undo_entries_after(std::uint64_t failed);

  unpack_counts counts_;
  unpack_failures failures_;
  decoded_steps ring_;
  file_closer closer_;
  entry_writers writers_;
  std::size_t writers_used_ = 0;
  stream_cursor walk_cursor_;  // the walk's place in the stream
  unpack_scratch scratch_;     // the walk's, or the sequential unpack's
  unsigned char* memory_ = nullptr;  // the ring's buffers, then the writers'
};

// The writers for this machine: writers_for_processors of the processors this process may run
// on.
std::size_t writers_for_this_machine();
