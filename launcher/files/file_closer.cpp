/*
 * Writing threads call close, which appends the handle to queued_ under lock_ and wakes the closer
 * thread, or waits on taken_ while all 64 slots are full. The closer takes the whole queue at
 * once, wakes a waiting hander and closes the batch outside the lock. start must run before close
 * can hand off, and stop ends the thread.
 */
#include "files/file_closer.h"

#include "platform/platform.h"

DWORD WINAPI file_closer::run(void* closer) {
  static_cast<file_closer*>(closer)->close_queued();
  return 0;
}

// Takes every queued handle at once and closes them unlocked, until asked to stop with none left.
void file_closer::close_queued() {
  HANDLE batch[closer_queue_capacity];
  for (;;) {
    std::size_t count = 0;
    {
      const exclusive_hold guard(lock_);
      while (count_ == 0 && !stop_requested_) win.SleepConditionVariableSRW(&handed_, &lock_, INFINITE, 0);
      count = count_;
      for (std::size_t i = 0; i < count; ++i) batch[i] = queued_[i];
      count_ = 0;
      win.WakeConditionVariable(&taken_);
    }
    // The wait above ends only when handles are queued or stop was requested, so an empty batch
    // means stop with nothing left.
    if (count == 0) return;
    for (std::size_t i = 0; i < count; ++i) win.CloseHandle(batch[i]);
  }
}

void file_closer::close(HANDLE file) {
  // No closer thread was started, or start failed.
  if (thread_ == nullptr) {
    win.CloseHandle(file);
    return;
  }
  const exclusive_hold guard(lock_);
  while (count_ == closer_queue_capacity) win.SleepConditionVariableSRW(&taken_, &lock_, INFINITE, 0);
  queued_[count_++] = file;
  win.WakeConditionVariable(&handed_);
}

bool file_closer::start() {
  count_ = 0;
  stop_requested_ = false;
  thread_ = win.CreateThread(nullptr, closer_stack_size, run, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  return thread_ != nullptr;
}

void file_closer::stop() { stop_worker(thread_, lock_, handed_, stop_requested_); }
