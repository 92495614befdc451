#include "payload/unpack_pipeline.h"

#include <cstdlib>

#include "files/file_closer.h"
#include "interrupt/interrupt.h"
#include "payload/payload_reader.h"
#include "payload/step_ring.h"
#include "platform/platform.h"

namespace {

struct step_ring {
  unsigned char* buffers = nullptr;  // step_ring_slots buffers of decode_buffer_size bytes
  std::size_t sizes[step_ring_slots] = {};
  step_ring_counts counts = {};
  bool quit_requested = false;  // set by the walk
  bool walk_holds_step = false;  // the walk reads from slot counts.released
  // Guards everything above. The decoder waits on step_released, the walk on step_decoded.
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE step_decoded = CONDITION_VARIABLE_INIT;
  CONDITION_VARIABLE step_released = CONDITION_VARIABLE_INIT;
  // Written by the walk's thread only.
  HANDLE decoder = nullptr;
  DWORD walk_thread = 0;
};

step_ring ring;

unsigned char* slot_buffer(std::uint64_t step) { return ring.buffers + (step % step_ring_slots) * decode_buffer_size; }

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
      ring.sizes[step % step_ring_slots] = produced;
      ++ring.counts.decoded;
    }
    win.WakeConditionVariable(&ring.step_decoded);
    if (ring.counts.decoder_ended) break;
  }
  win.ReleaseSRWLockExclusive(&ring.lock);
  return 0;
}

// The walk's thread: asks the decoder to quit, waits until it has, and closes its handle.
void stop_decoder() {
  win.AcquireSRWLockExclusive(&ring.lock);
  ring.quit_requested = true;
  win.WakeConditionVariable(&ring.step_released);
  win.ReleaseSRWLockExclusive(&ring.lock);
  win.WaitForSingleObject(ring.decoder, INFINITE);
  win.CloseHandle(ring.decoder);
  ring.decoder = nullptr;
}

// A fatal report ends the process through exit() on the walk's thread while the decoder may
// be in the middle of a step; it and the closer are stopped first, so that the process never
// ends with either holding a lock that the end of the process needs. Other threads' exits (the
// system ending the process after an interrupt, when both have long stopped) are left alone.
void stop_workers_at_exit() {
  if (ring.decoder == nullptr || win.GetCurrentThreadId() != ring.walk_thread) return;
  stop_decoder();
  stop_file_closer();
}

// The reader's step source while the pipeline runs.
bool take_decoded_step(payload_step* step) {
  win.AcquireSRWLockExclusive(&ring.lock);
  if (ring.walk_holds_step) {
    ++ring.counts.released;
    ring.walk_holds_step = false;
    win.WakeConditionVariable(&ring.step_released);
  }
  for (;;) {
    switch (next_walk_move(ring.counts, main_thread_interrupted())) {
      case walk_move::take_step:
        *step = {slot_buffer(ring.counts.released), ring.sizes[ring.counts.released % step_ring_slots]};
        ring.walk_holds_step = true;
        win.ReleaseSRWLockExclusive(&ring.lock);
        return true;
      case walk_move::wait:
        win.SleepConditionVariableSRW(&ring.step_decoded, &ring.lock, INFINITE, 0);
        break;
      case walk_move::stream_ended:
        win.ReleaseSRWLockExclusive(&ring.lock);
        return false;
      case walk_move::stop:
        win.ReleaseSRWLockExclusive(&ring.lock);
        stop_decoder();
        close_entry_file();
        stop_file_closer();
        stop_for_interrupt();
    }
  }
}

// Allocates the ring and starts the decoder thread; false, with nothing left over, when the
// exit hook, the memory or the thread is not to be had.
bool start_decoder() {
  static const bool exit_hook_registered = std::atexit(stop_workers_at_exit) == 0;
  if (!exit_hook_registered) return false;
  ring.buffers = static_cast<unsigned char*>(std::malloc(step_ring_slots * decode_buffer_size));
  if (ring.buffers == nullptr) return false;
  ring.counts = {};
  ring.quit_requested = false;
  ring.walk_holds_step = false;
  ring.walk_thread = win.GetCurrentThreadId();
  ring.decoder =
      win.CreateThread(nullptr, decoder_stack_size, run_decoder, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (ring.decoder != nullptr) {
    // Without a closer the walk closes its files itself.
    start_file_closer();
    return true;
  }
  std::free(ring.buffers);
  ring.buffers = nullptr;
  return false;
}

}  // namespace

void unpack_entries_pipelined(const unpack_target& target) {
  if (!start_decoder()) {
    unpack_entries(target);
    return;
  }
  take_payload_steps_from(take_decoded_step);
  unpack_entries(target);
  take_payload_steps_from(nullptr);
  stop_decoder();
  stop_file_closer();
  std::free(ring.buffers);
  ring.buffers = nullptr;
}
