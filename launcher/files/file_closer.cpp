#include "files/file_closer.h"

#include "platform/platform.h"

namespace {

struct closer_state {
  HANDLE queued[closer_queue_capacity] = {};
  std::size_t count = 0;
  bool stop_requested = false;
  // Guards the above. The closer waits on handed, the handing thread on taken.
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE handed = CONDITION_VARIABLE_INIT;
  CONDITION_VARIABLE taken = CONDITION_VARIABLE_INIT;
  // Written by the thread that starts and stops the closer only.
  HANDLE thread = nullptr;
};

closer_state closer;

// Takes every queued handle at once and closes them unlocked, until asked to stop with none left.
DWORD WINAPI run_closer(void*) {
  HANDLE batch[closer_queue_capacity];
  for (;;) {
    win.AcquireSRWLockExclusive(&closer.lock);
    while (closer.count == 0 && !closer.stop_requested)
      win.SleepConditionVariableSRW(&closer.handed, &closer.lock, INFINITE, 0);
    const std::size_t count = closer.count;
    for (std::size_t i = 0; i < count; ++i) batch[i] = closer.queued[i];
    closer.count = 0;
    win.WakeConditionVariable(&closer.taken);
    win.ReleaseSRWLockExclusive(&closer.lock);
    if (count == 0) return 0;
    for (std::size_t i = 0; i < count; ++i) win.CloseHandle(batch[i]);
  }
}

}  // namespace

void close_file(HANDLE file) {
  if (closer.thread == nullptr) {
    win.CloseHandle(file);
    return;
  }
  win.AcquireSRWLockExclusive(&closer.lock);
  while (closer.count == closer_queue_capacity) win.SleepConditionVariableSRW(&closer.taken, &closer.lock, INFINITE, 0);
  closer.queued[closer.count++] = file;
  win.WakeConditionVariable(&closer.handed);
  win.ReleaseSRWLockExclusive(&closer.lock);
}

bool start_file_closer() {
  closer.count = 0;
  closer.stop_requested = false;
  closer.thread = win.CreateThread(nullptr, closer_stack_size, run_closer, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                   nullptr);
  return closer.thread != nullptr;
}

void stop_file_closer() { stop_worker(closer.thread, closer.lock, closer.handed, closer.stop_requested); }
