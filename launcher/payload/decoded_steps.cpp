// The ring of decoded steps between the decoder thread and the walk and writers of the
// parent's pipelined unpack, with the leases that keep its bytes.
#include "payload/decoded_steps.h"

#include "platform/platform.h"

// Finds the lowest offset any lease still holds; an empty lease (from == to) holds nothing, so
// with none active held_from stays UINT64_MAX. It then releases steps from the oldest on, stopping
// at the first that step_releasable keeps. The caller holds lock_.
void decoded_steps::release_unheld_steps() {
  std::uint64_t held_from = UINT64_MAX;
  for (const byte_lease& lease : leases_)
    if (lease.from < lease.to && lease.from < held_from) held_from = lease.from;
  const std::uint64_t before = counts_.released;
  while (counts_.released < counts_.decoded) {
    const std::size_t slot = slot_of(counts_.released);
    if (!step_releasable(offsets_[slot] + sizes_[slot], held_from)) break;
    ++counts_.released;
  }
  // The decoder waits on step_released_ for a free slot.
  if (counts_.released != before) win.WakeConditionVariable(&step_released_);
}

DWORD WINAPI decoded_steps::run_decoder(void* ring) {
  static_cast<decoded_steps*>(ring)->decode_steps();
  return 0;
}

void decoded_steps::decode_steps() {
  const exclusive_hold guard(lock_);
  for (;;) {
    const decoder_move move = next_decoder_move(counts_, step_ring_slots, quit_requested_);
    if (move == decoder_move::quit) return;
    if (move == decoder_move::wait) {
      win.SleepConditionVariableSRW(&step_released_, &lock_, INFINITE, 0);
      continue;
    }
    const std::uint64_t step = counts_.decoded;
    // The slot is the decoder's alone until the step is counted, so it decodes unlocked.
    win.ReleaseSRWLockExclusive(&lock_);
    const std::size_t produced = decoder_->decode_step(slot_buffer(step));
    win.AcquireSRWLockExclusive(&lock_);
    const std::size_t slot = slot_of(step);
    // The end marker is not counted as a step. Whether the frame was complete is kept for
    // frame_complete().
    if (produced == payload_steps_ended) {
      counts_.decoder_ended = true;
      frame_complete_ = decoder_->frame_complete();
    } else {
      // Offsets run on across steps: sizes 100 then 50 give offsets 0 and 100, and decoded_end_
      // 150.
      offsets_[slot] = decoded_end_;
      sizes_[slot] = produced;
      decoded_end_ += produced;
      ++counts_.decoded;
    }
    // Wakes everyone on step_decoded_: the walk taking steps and the writers waiting for bytes.
    win.WakeAllConditionVariable(&step_decoded_);
    if (counts_.decoder_ended) return;
  }
}

bool decoded_steps::start(unsigned char* buffers, payload_decoder& decoder, const unpack_failures& failures) {
  buffers_ = buffers;
  counts_ = {};
  decoded_end_ = 0;
  walk_taken_ = 0;
  frame_complete_ = false;
  quit_requested_ = false;
  for (byte_lease& lease : leases_) lease = {0, 0};
  // The walk lease holds everything from offset 0 until the walk takes its first step, so no step
  // is released before the walk has seen it.
  leases_[walk_lease] = {0, UINT64_MAX};
  decoder_ = &decoder;
  failures_ = &failures;
  decoder_thread_ =
      win.CreateThread(nullptr, decoder_stack_size, run_decoder, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  return decoder_thread_ != nullptr;
}

void decoded_steps::stop_decoder() { stop_worker(decoder_thread_, lock_, step_released_, quit_requested_); }

walk_move decoded_steps::take_walk_step(payload_step& step) {
  const exclusive_hold guard(lock_);
  for (;;) {
    const walk_move move = next_walk_move(counts_, walk_taken_, failures_->walk_must_stop());
    if (move != walk_move::wait) {
      if (move == walk_move::take_step) {
        const std::uint64_t taken = walk_taken_++;
        const std::size_t slot = slot_of(taken);
        step = {slot_buffer(taken), sizes_[slot]};
        // The steps before this one are done with, as far as the walk is concerned.
        leases_[walk_lease].from = offsets_[slot];
        release_unheld_steps();
      }
      return move;
    }
    win.SleepConditionVariableSRW(&step_decoded_, &lock_, INFINITE, 0);
  }
}

bool decoded_steps::frame_complete() {
  const exclusive_hold guard(lock_);
  return frame_complete_;
}

void decoded_steps::hold(std::size_t lease, std::uint64_t from, std::uint64_t to) {
  const exclusive_hold guard(lock_);
  leases_[lease] = {from, to};
  release_unheld_steps();
}

bytes_move decoded_steps::take_bytes_at(std::uint64_t offset, std::uint64_t entry, payload_step& bytes) {
  const exclusive_hold guard(lock_);
  for (;;) {
    const bytes_move move = next_bytes_move(decoded_end_, counts_.decoder_ended, offset, failures_->entry_stopped(entry));
    if (move != bytes_move::wait) {
      // The byte lies in one of the steps the writer's lease keeps, at or after the released ones.
      for (std::uint64_t step = counts_.released; move == bytes_move::take; ++step) {
        const std::size_t slot = slot_of(step);
        if (offset < offsets_[slot] + sizes_[slot]) {
          const std::size_t within = static_cast<std::size_t>(offset - offsets_[slot]);
          bytes = {slot_buffer(step) + within, sizes_[slot] - within};
          break;
        }
      }
      return move;
    }
    win.SleepConditionVariableSRW(&step_decoded_, &lock_, INFINITE, 0);
  }
}

// Lets waiting threads check the failure state again: walk_must_stop for the walk, entry_stopped
// for the writers.
void decoded_steps::wake_waiters() {
  const exclusive_hold guard(lock_);
  win.WakeAllConditionVariable(&step_decoded_);
}
