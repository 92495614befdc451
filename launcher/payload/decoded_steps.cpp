#include "payload/decoded_steps.h"

#include <cstdlib>

#include "platform/platform.h"

namespace {

struct step_ring {
  unsigned char* buffers = nullptr;  // step_ring_slots buffers of decode_buffer_size bytes
  std::uint64_t offsets[step_ring_slots] = {};  // each slot's step: its first byte's stream offset
  std::size_t sizes[step_ring_slots] = {};      // and its size
  step_ring_counts counts = {};
  std::uint64_t decoded_end = 0;   // the stream offset after the last decoded step
  std::uint64_t walk_taken = 0;    // steps the walk has taken
  std::uint64_t needs[ring_consumers] = {};
  bool quit_requested = false;     // set by the walk's thread
  // Guards everything above. The decoder waits on step_released; the walk and the writers on
  // step_decoded.
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE step_decoded = CONDITION_VARIABLE_INIT;
  CONDITION_VARIABLE step_released = CONDITION_VARIABLE_INIT;
  // Set by the walk's thread only.
  HANDLE decoder = nullptr;
  bool (*walk_must_stop)() = nullptr;
  void (*stop_walk)() = nullptr;
};

step_ring ring;

std::size_t slot_of(std::uint64_t step) { return static_cast<std::size_t>(step % step_ring_slots); }
unsigned char* slot_buffer(std::uint64_t step) { return ring.buffers + slot_of(step) * decode_buffer_size; }

// With the lock held: releases the leading steps that nobody needs any more.
void release_unneeded_steps() {
  std::uint64_t needed_from = needs_no_bytes;
  for (const std::uint64_t need : ring.needs) needed_from = need < needed_from ? need : needed_from;
  const std::uint64_t before = ring.counts.released;
  while (ring.counts.released < ring.counts.decoded) {
    const std::size_t slot = slot_of(ring.counts.released);
    if (!step_releasable(ring.offsets[slot] + ring.sizes[slot], needed_from)) break;
    ++ring.counts.released;
  }
  if (ring.counts.released != before) win.WakeConditionVariable(&ring.step_released);
}

DWORD WINAPI run_decoder(void*) {
  win.AcquireSRWLockExclusive(&ring.lock);
  for (;;) {
    const decoder_move move = next_decoder_move(ring.counts, step_ring_slots, ring.quit_requested);
    if (move == decoder_move::quit) break;
    if (move == decoder_move::wait) {
      win.SleepConditionVariableSRW(&ring.step_released, &ring.lock, INFINITE, 0);
      continue;
    }
    const std::uint64_t step = ring.counts.decoded;
    // The slot is the decoder's alone until the step is counted, so it decodes unlocked.
    win.ReleaseSRWLockExclusive(&ring.lock);
    const std::size_t produced = decode_payload_step(slot_buffer(step));
    win.AcquireSRWLockExclusive(&ring.lock);
    if (produced == payload_steps_ended) {
      ring.counts.decoder_ended = true;
    } else {
      ring.offsets[slot_of(step)] = ring.decoded_end;
      ring.sizes[slot_of(step)] = produced;
      ring.decoded_end += produced;
      ++ring.counts.decoded;
    }
    win.WakeAllConditionVariable(&ring.step_decoded);
    if (ring.counts.decoder_ended) break;
  }
  win.ReleaseSRWLockExclusive(&ring.lock);
  return 0;
}

}  // namespace

bool start_decoded_steps(bool (*walk_must_stop)(), void (*stop_walk)()) {
  ring.buffers = static_cast<unsigned char*>(std::malloc(step_ring_slots * decode_buffer_size));
  if (ring.buffers == nullptr) return false;
  ring.counts = {};
  ring.decoded_end = 0;
  ring.walk_taken = 0;
  for (std::uint64_t& need : ring.needs) need = needs_no_bytes;
  ring.needs[walk_consumer] = 0;
  ring.quit_requested = false;
  ring.walk_must_stop = walk_must_stop;
  ring.stop_walk = stop_walk;
  ring.decoder =
      win.CreateThread(nullptr, decoder_stack_size, run_decoder, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (ring.decoder != nullptr) return true;
  std::free(ring.buffers);
  ring.buffers = nullptr;
  return false;
}

bool decoder_running() { return ring.decoder != nullptr; }

void stop_decoder() { stop_worker(ring.decoder, ring.lock, ring.step_released, ring.quit_requested); }

void free_decoded_steps() {
  std::free(ring.buffers);
  ring.buffers = nullptr;
}

bool take_walk_step(payload_step* step) {
  win.AcquireSRWLockExclusive(&ring.lock);
  for (;;) {
    switch (next_walk_move(ring.counts, ring.walk_taken, ring.walk_must_stop())) {
      case walk_move::take_step: {
        const std::size_t slot = slot_of(ring.walk_taken++);
        *step = {ring.buffers + slot * decode_buffer_size, ring.sizes[slot]};
        // The steps before this one are done with, as far as the walk is concerned.
        ring.needs[walk_consumer] = ring.offsets[slot];
        release_unneeded_steps();
        win.ReleaseSRWLockExclusive(&ring.lock);
        return true;
      }
      case walk_move::wait:
        win.SleepConditionVariableSRW(&ring.step_decoded, &ring.lock, INFINITE, 0);
        break;
      case walk_move::stream_ended:
        win.ReleaseSRWLockExclusive(&ring.lock);
        return false;
      case walk_move::stop:
        win.ReleaseSRWLockExclusive(&ring.lock);
        ring.stop_walk();
    }
  }
}

void need_bytes_from(std::size_t consumer, std::uint64_t offset) {
  const exclusive_hold guard(ring.lock);
  ring.needs[consumer] = offset;
  release_unneeded_steps();
}

bytes_result take_bytes_at(std::uint64_t offset, payload_step* bytes, bool (*stop)(std::uint64_t entry),
                           std::uint64_t entry) {
  const exclusive_hold guard(ring.lock);
  for (;;) {
    switch (next_bytes_move(ring.decoded_end, ring.counts.decoder_ended, offset, stop(entry))) {
      case bytes_move::take:
        // The byte lies in one of the steps kept for this writer, at or after the released ones.
        for (std::uint64_t step = ring.counts.released;; ++step) {
          const std::size_t slot = slot_of(step);
          if (offset < ring.offsets[slot] + ring.sizes[slot]) {
            const std::size_t within = static_cast<std::size_t>(offset - ring.offsets[slot]);
            *bytes = {ring.buffers + slot * decode_buffer_size + within, ring.sizes[slot] - within};
            return bytes_result::taken;
          }
        }
      case bytes_move::wait:
        win.SleepConditionVariableSRW(&ring.step_decoded, &ring.lock, INFINITE, 0);
        break;
      case bytes_move::stream_ended:
        return bytes_result::stream_ended;
      case bytes_move::stop:
        return bytes_result::stopped;
    }
  }
}

void wake_ring_waiters() {
  const exclusive_hold guard(ring.lock);
  win.WakeAllConditionVariable(&ring.step_decoded);
}
