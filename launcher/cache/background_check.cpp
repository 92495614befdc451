/*
 * Runs the daily full check on its own low-priority thread: the thread calls find_damaged_entries
 * with the check's stop flag, stores the result, damaged count and elapsed time in the
 * background_check, and removes the index of directory times when entries are damaged.
 * finish_background_check stops and joins the thread; its fields are read only after that.
 */
#include "cache/background_check.h"

#include "diag/trace.h"
#include "platform/platform.h"
#include "process/clock.h"

namespace {

DWORD WINAPI run_background_check(void* argument) {
  auto& check = *static_cast<background_check*>(argument);
  const std::uint64_t started = current_file_time();
  const std::size_t found =
      find_damaged_entries(check.index, check.directory, nullptr, check.damaged, check.listing, &check.stop);
  // FILETIME units are 100 ns, so dividing by 10000 gives milliseconds: 25,000,000 units trace as
  // 2500 ms.
  check.elapsed = current_file_time() - started;
  // A stopped check leaves damaged_count at 0 and the index in place.
  if (found == check_stopped) {
    check.result = background_check_result::stopped;
    trace({"cache: the daily full check stopped with the application, after ", check.elapsed / 10000, " ms"});
    return 0;
  }
  check.damaged_count = found;
  check.result = found == 0 ? background_check_result::sound : background_check_result::damaged;
  // The mark: without an index, the next start lists every directory and repairs.
  if (found != 0) win.DeleteFileW(check.times_path);
  trace({"cache: the daily full check found ", found, " entries damaged", found != 0 ? ", marked for repair" : "",
         ", in ", check.elapsed / 10000, " ms"});
  return 0;
}

}  // namespace

void start_background_check(background_check& check) {
  check.thread = win.CreateThread(nullptr, background_check_stack_size, run_background_check, &check,
                                  STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (check.thread != nullptr) win.SetThreadPriority(check.thread, THREAD_PRIORITY_LOWEST);
}

background_check_result finish_background_check(background_check& check) {
  if (check.thread != nullptr) {
    // Set before the wait, so the thread returns before its next directory.
    check.stop.store(true);
    win.WaitForSingleObject(check.thread, INFINITE);
    win.CloseHandle(check.thread);
    // Cleared so a second finish returns the stored result without waiting.
    check.thread = nullptr;
  }
  return check.result;
}
