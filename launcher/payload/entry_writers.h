// The writer threads of the parent's pipelined unpack (unpack_session.h), with their rules in
// step_ring.h. The walk reads each entry's header, makes its directories and hands the entry
// out; writers take the entries in stream order, whichever asks first, and each writes its
// entry's file whole, chunk by chunk (the sequential unpack's chunks), straight from the ring
// of decoded steps (decoded_steps.h), tells the run's record about the file and hands it to the
// closer (files/file_closer.h).
//
// Writers only note failures (unpack_failures.h), each with its place in the stream; the
// session settles them (unpack_settlement.cpp). Only for a target directory that the run
// created: nothing below it existed before, so no file a writer creates ahead of the sequential
// order replaces anything, and what the settlement undoes was made by this run alone.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "files/file_closer.h"
#include "files/run_record.h"
#include "payload/decoded_steps.h"
#include "payload/step_ring.h"
#include "payload/unpack.h"
#include "payload/unpack_failures.h"

// Reserved stack of a writer thread, which needs next to none.
constexpr std::size_t writer_stack_size = 64 * 1024;

// An entry between the walk's hand-out and the moment every entry up to it is written whole.
struct window_entry {
  wchar_t path[path_capacity];
  std::uint64_t size;
  std::uint64_t offset;  // of its content in the stream
  bool opened;           // its writer has opened its file, or failed to
  bool created;          // its writer created (or replaced) its file
  bool complete;         // written whole and handed to the closer
};

class entry_writers {
 public:
  // Memory a start needs: the window of entries, then each writer's scratch (a chunk whose
  // bytes span two steps is copied there).
  static constexpr std::size_t memory_size =
      entry_window_capacity * sizeof(window_entry) + max_entry_writers * write_chunk_size;

  // The ring the writers read from, the closer they hand files to, where failures are noted,
  // and the count of bytes written: the session's own.
  entry_writers(decoded_steps& ring, file_closer& closer, unpack_failures& failures,
                std::atomic<std::uint64_t>& bytes_written)
      : ring_(ring), closer_(closer), failures_(failures), bytes_written_(bytes_written) {}

  // Starts up to `count` writers (at most max_entry_writers), with `memory` (memory_size
  // bytes), that write below `record`'s target and tell `record` every file they create;
  // returns how many run: 0 when fewer than two could be started (one writer beside the walk
  // would only add hand-outs to what the walk does alone).
  std::size_t start(std::size_t count, unsigned char* memory, run_record& record);

  // How many writers run (until stop).
  std::size_t running() const { return count_; }

  // The walk, before it makes the directories of the entry at `path` (a full path below the
  // target): waits until the entry fits into the window and no earlier entry whose file is still
  // to be opened may lie on `path` (step_ring.h: may_lie_on_path), then keeps `path` for it.
  // False, with nothing kept, when the walk must stop instead.
  bool prepare(const wchar_t* path);

  // The walk, once the prepared entry's directories are made: hands it out, its lease holding
  // its `size` bytes of content from stream offset `offset`.
  void hand_out(std::uint64_t size, std::uint64_t offset);

  // The walk, after the end marker: waits until every entry is written whole (true), or until
  // the walk must stop (false).
  bool finish();

  // The walk, settling a failure: waits until it is settled (step_ring.h: failure_settled),
  // whichever is the first failure by then (true), or until an interrupt (false).
  bool wait_until_settled();

  // Asks the writers to stop, and returns once they have ended, each having handed its file to
  // the closer. Does nothing when none run.
  void stop();

  // For the settlement, once the writers have stopped: the entries prepared or handed out so
  // far, each one's place in the window, and the length of the target directory that every
  // path starts with.
  std::uint64_t entries_made() const { return counts_.handed + (preparing_ ? 1 : 0); }
  const window_entry& at(std::uint64_t entry) const { return window_[entry % entry_window_capacity]; }
  std::size_t target_length() const { return target_length_; }

 private:
  struct writer_slot {
    entry_writers* writers;
    HANDLE thread;
    unsigned char* scratch;  // write_chunk_size bytes
  };

  static DWORD WINAPI run_writer(void* slot);
  void take_entries(writer_slot& slot);
  void write_entry(writer_slot& slot, std::uint64_t entry);
  HANDLE open_entry(std::uint64_t entry, window_entry& item);
  bytes_move read_chunk(writer_slot& slot, std::uint64_t entry, std::uint64_t offset, std::size_t chunk,
                        const unsigned char*& bytes);
  void complete_entry(window_entry& item);
  void note_failure(const unpack_failure& failure);
  void alert_walk_if_interrupted();
  bool earlier_file_on_path(std::uint64_t entry, const wchar_t* path) const;  // with the lock held
  window_entry& entry_at(std::uint64_t entry) { return window_[entry % entry_window_capacity]; }
  // With the lock held.
  void wake_walk();
  void wake_writers();
  void writer_wait();
  void walk_sleep();

  decoded_steps& ring_;
  file_closer& closer_;
  unpack_failures& failures_;
  std::atomic<std::uint64_t>& bytes_written_;
  window_entry* window_ = nullptr;  // entry e in window_[e % entry_window_capacity]
  entry_counts counts_ = {};
  bool preparing_ = false;  // the walk has prepared entry counts_.handed but not handed it out
  bool walk_waiting_ = false;
  std::size_t writers_waiting_ = 0;
  // Guards everything above (and the window's entries); the walk waits on walk_wake_, the
  // writers on writers_wake_. Taken before the ring's lock where both are held.
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE walk_wake_ = CONDITION_VARIABLE_INIT;
  CONDITION_VARIABLE writers_wake_ = CONDITION_VARIABLE_INIT;
  // Set by the walk's thread while no writer runs.
  writer_slot slots_[max_entry_writers];  // the first count_ run
  std::size_t count_ = 0;
  run_record* record_ = nullptr;
  std::size_t target_length_ = 0;  // every path starts with the target directory's units
};
