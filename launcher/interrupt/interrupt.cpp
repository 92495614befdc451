#include "interrupt/interrupt.h"

#include <atomic>

#include "platform/platform.h"

namespace {

enum class interrupt_state { none, raised, child_starting };

// Raised by the handler; never lowered once raised. While the main thread starts the child,
// the handler cannot raise it: the start goes ahead and the clean-up meets the child.
std::atomic<interrupt_state> state{interrupt_state::none};
// Written by the main thread only, and never while threads it started in the phase run.
bool phase_open = false;
// Held by the main thread for its whole writing phase; the handler waits for it.
SRWLOCK phase_lock = SRWLOCK_INIT;

[[noreturn]] void stop_main_thread() {
  for (;;) win.Sleep(INFINITE);
}

}  // namespace

void enter_writing_phase() {
  win.AcquireSRWLockExclusive(&phase_lock);
  phase_open = true;
  if (main_thread_interrupted()) stop_for_interrupt();
}

bool main_thread_interrupted() { return phase_open && state.load() == interrupt_state::raised; }

void stop_for_interrupt() {
  leave_writing_phase();
  stop_main_thread();
}

void begin_child_start() {
  if (!phase_open) return;
  interrupt_state expected = interrupt_state::none;
  if (!state.compare_exchange_strong(expected, interrupt_state::child_starting)) stop_for_interrupt();
}

void leave_writing_phase() {
  if (!phase_open) return;
  phase_open = false;
  interrupt_state expected = interrupt_state::child_starting;
  state.compare_exchange_strong(expected, interrupt_state::none);
  win.ReleaseSRWLockExclusive(&phase_lock);
}

void raise_interrupt() {
  interrupt_state expected = interrupt_state::none;
  state.compare_exchange_strong(expected, interrupt_state::raised);
  win.AcquireSRWLockExclusive(&phase_lock);
  win.ReleaseSRWLockExclusive(&phase_lock);
}
