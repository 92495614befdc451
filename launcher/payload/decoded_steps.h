// The ring of decoded steps of the parent's pipelined unpack: a decoder thread runs the
// decoder's steps into a fixed ring of buffers, and the walk of the entry stream and the writer
// threads read their bytes from there (step_ring.h holds the rules). One lock guards it.
//
// Who needs which bytes is said by leases: a lease holds a range of stream offsets, and a step
// is decoded into again only once no lease holds any of its bytes. The walk holds one from the
// step it reads on; each entry handed out to the writers holds its content, from the next chunk
// its writer will write to its end.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "payload/payload_reader.h"
#include "payload/step_ring.h"
#include "payload/unpack_failures.h"

// Slots of the ring, each holding one decoding step (decode_buffer_size bytes): 2 MiB in all,
// whatever the application's size. Enough for the decoder to run well ahead while the walk and
// the writers work through a run of small files, whose opening and closing cost more than their
// bytes.
constexpr std::size_t step_ring_slots = 16;
constexpr std::size_t step_ring_memory_size = step_ring_slots * decode_buffer_size;

// Reserved stack of the decoder thread; the decoder needs far less. The image's own default
// reservation (for the main thread and the application) is much larger.
constexpr std::size_t decoder_stack_size = 256 * 1024;

// How far the walk may run ahead of the oldest entry not yet written whole, in entries (each
// keeps its path, path_capacity units, and a lease until then): far enough for the writers
// never to wait for the walk in a run of small files, while the ring keeps the bytes within
// 2 MiB anyway.
constexpr std::size_t entry_window_capacity = 64;

// The leases: the walk's, and one for each entry the walk may have handed out ahead.
constexpr std::size_t walk_lease = 0;
constexpr std::size_t lease_count = 1 + entry_window_capacity;
constexpr std::size_t entry_lease(std::uint64_t entry) {
  return 1 + static_cast<std::size_t>(entry % entry_window_capacity);
}

class decoded_steps {
 public:
  // With `buffers` of step_ring_memory_size bytes, and the walk's lease from
  // the stream's start: starts the decoder thread, which runs `decoder`'s steps until they end
  // or it is stopped. `failures` says when the walk and the writers must stop waiting. False,
  // with no thread running, when the thread cannot be started.
  bool start(unsigned char* buffers, payload_decoder& decoder, const unpack_failures& failures);

  // Asks the decoder thread to quit and waits until it has. Does nothing when it does not run.
  void stop_decoder();

  // The walk: its next step in order (take_step), or why there is none: stream_ended once the
  // decoder has ended and the walk has taken every step before, stop once the walk must stop.
  // The walk's lease moves to the step taken, whose bytes stay valid until the next call.
  walk_move take_walk_step(payload_step& step);

  // After take_walk_step said stream_ended: whether the decoder decoded the frame to its end.
  bool frame_complete();

  // Sets `lease` to hold the stream offsets [from, to) (none when from == to), and lets the
  // decoder have every leading step that no lease holds any more. A lease may only move to
  // bytes that the ring still keeps or has yet to decode.
  void hold(std::size_t lease, std::uint64_t from, std::uint64_t to);

  // A writer of `entry`, whose lease holds the byte at stream offset `offset`: waits until that
  // byte is decoded and sets `bytes` to the decoded bytes from there to the end of its step,
  // valid while the lease holds them (take). stream_ended when the decoder could not decode
  // that far; stop when the writer's work on `entry` is no longer wanted.
  bytes_move take_bytes_at(std::uint64_t offset, std::uint64_t entry, payload_step& bytes);

  // Wakes the walk and every writer that waits for the ring, so that they ask whether to stop.
  void wake_waiters();

 private:
  struct byte_lease {
    std::uint64_t from;
    std::uint64_t to;
  };

  static DWORD WINAPI run_decoder(void* ring);
  void decode_steps();
  void release_unheld_steps();  // with the lock held
  static std::size_t slot_of(std::uint64_t step) { return static_cast<std::size_t>(step % step_ring_slots); }
  unsigned char* slot_buffer(std::uint64_t step) const { return buffers_ + slot_of(step) * decode_buffer_size; }

  unsigned char* buffers_ = nullptr;
  std::uint64_t offsets_[step_ring_slots];  // each slot's step: its first byte's stream offset
  std::size_t sizes_[step_ring_slots];      // and its size (both set as the step is decoded)
  step_ring_counts counts_ = {};
  std::uint64_t decoded_end_ = 0;  // the stream offset after the last decoded step
  std::uint64_t walk_taken_ = 0;   // steps the walk has taken
  bool frame_complete_ = false;    // set when the decoder ends
  bool quit_requested_ = false;
  byte_lease leases_[lease_count];  // set by start
  // Guards everything above. The decoder waits on step_released_; the walk and the writers on
  // step_decoded_.
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE step_decoded_ = CONDITION_VARIABLE_INIT;
  CONDITION_VARIABLE step_released_ = CONDITION_VARIABLE_INIT;
  // Set by the walk's thread before the decoder starts.
  payload_decoder* decoder_ = nullptr;
  const unpack_failures* failures_ = nullptr;
  HANDLE decoder_thread_ = nullptr;
};

// Where a walk of the entry stream takes its steps (stream_cursor.h): the ring's, in order, for
// the parent's pipelined walk, noting why they ended; or a reader's own, decoded on the walk's
// thread, for the sequential unpack (unpack.h).
class step_source {
 public:
  explicit step_source(decoded_steps& ring) : ring_(&ring) {}
  explicit step_source(payload_reader& reader) : reader_(&reader) {}

  bool next_step(payload_step& step) {
    if (reader_ != nullptr) return reader_->next_step(step);
    last_move_ = ring_->take_walk_step(step);
    return last_move_ == walk_move::take_step;
  }

  // After a read that failed: the walk must stop (rather than the stream having ended).
  bool stopped() const { return last_move_ == walk_move::stop; }

 private:
  decoded_steps* ring_ = nullptr;
  payload_reader* reader_ = nullptr;
  walk_move last_move_ = walk_move::take_step;
};
