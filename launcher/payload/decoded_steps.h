// The ring of decoded steps of the parent's pipelined unpack: a decoder thread runs the payload
// reader's decoding steps into a fixed ring of buffers, and the walk of the entry stream and the
// writer threads read their bytes from there (step_ring.h holds the rules). Process-wide, since
// those threads all reach it; one lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "payload/payload_reader.h"
#include "payload/step_ring.h"

// Slots of the ring, each holding one decoding step (decode_buffer_size bytes): 2 MiB in all,
// whatever the application's size. Enough for the decoder to run well ahead while the walk and
// the writers work through a run of small files, whose opening and closing cost more than their
// bytes.
constexpr std::size_t step_ring_slots = 16;

// Reserved stack of the decoder thread; the decoder needs far less. The image's own default
// reservation (for the main thread and the application) is much larger.
constexpr std::size_t decoder_stack_size = 256 * 1024;

// Who needs the ring's bytes: the walk (the step it reads), the entries handed out that no
// writer has taken yet (from the oldest one's content on), and each writer (from its next
// chunk on). A slot is decoded into again only once none of them needs its bytes.
constexpr std::size_t walk_consumer = 0;
constexpr std::size_t waiting_entries_consumer = 1;
constexpr std::size_t writer_consumer(std::size_t writer) { return 2 + writer; }
constexpr std::size_t ring_consumers = 2 + max_entry_writers;
constexpr std::uint64_t needs_no_bytes = UINT64_MAX;

// Allocates the ring and starts the decoder thread, with nobody but the walk needing bytes;
// false, with nothing left over, when the memory or the thread is not to be had. While the walk
// waits for a step, `walk_must_stop()` is asked (with the ring's lock held) at each wake-up;
// when it is true the walk calls `stop_walk()`, which never returns.
bool start_decoded_steps(bool (*walk_must_stop)(), void (*stop_walk)());

// True while the decoder thread runs (until stop_decoder).
bool decoder_running();

// Asks the decoder thread to quit and waits until it has. Does nothing when it does not run.
void stop_decoder();

// Frees the ring, once the decoder is stopped and nobody reads from it any more.
void free_decoded_steps();

// The walk's step source (payload_reader.h): the walk's next step in order. Returns false when
// the decoder could not run it.
bool take_walk_step(payload_step* step);

// Sets what `consumer` still needs: the bytes from stream offset `offset` on, or none
// (needs_no_bytes). Steps nobody needs any more are released to the decoder.
void need_bytes_from(std::size_t consumer, std::uint64_t offset);

enum class bytes_result { taken, stream_ended, stopped };

// A writer: waits until the byte at stream offset `offset` is decoded and sets `bytes` to the
// decoded bytes from there to the end of its step; they stay valid while the writer needs them
// (need_bytes_from at or before `offset`). stream_ended when the decoder could not decode that
// far; stopped when `stop(entry)`, asked at each wake-up with the ring's lock held, says the
// writer's work on `entry` is no longer wanted.
bytes_result take_bytes_at(std::uint64_t offset, payload_step* bytes, bool (*stop)(std::uint64_t entry),
                           std::uint64_t entry);

// Wakes the walk and every writer that waits for the ring, so that they ask their stop
// conditions again.
void wake_ring_waiters();
