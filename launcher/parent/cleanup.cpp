#include "parent/cleanup.h"

#include <new>

#include "diag/trace.h"
#include "files/removal_walk.h"
#include "interrupt/interrupt.h"
#include "parent/run_sweep.h"
#include "platform/platform.h"

std::atomic<HANDLE> child_process{nullptr};
std::atomic<const run_record*> cleanup_record{nullptr};
std::atomic<HANDLE> run_directory_hold{nullptr};

namespace {

// Held while a clean-up uses the child's handle, so that the main thread cannot close it then.
SRWLOCK child_handle_lock = SRWLOCK_INIT;
// Held for a whole removal with its attempts, so that the handler and the main thread never
// remove the run's outputs at once.
SRWLOCK removal_lock = SRWLOCK_INIT;

void stop_child() {
  const exclusive_hold guard(child_handle_lock);
  const HANDLE process = child_process.load();
  if (process == nullptr) return;
  if (win.WaitForSingleObject(process, child_grace_period_ms) != WAIT_OBJECT_0)
    win.TerminateProcess(process, forced_child_exit_code);
}

// Storage of the record handed to the clean-up, never destroyed.
alignas(run_record) unsigned char record_storage[sizeof(run_record)];

// Removes each path of the record once; the worst result.
removal_result remove_run_outputs_once(const run_record& record) {
  removal_result worst = removal_result::removed;
  record.visit_outputs(
      [](const wchar_t* path, void* context) {
        removal_result& worst = *static_cast<removal_result*>(context);
        const removal_result result = remove_path_tree(path);
        if (result > worst) worst = result;
      },
      &worst);
  return worst;
}

cleanup_result remove_run_outputs(const run_record& record) {
  const exclusive_hold guard(removal_lock);
  if (const HANDLE hold = run_directory_hold.exchange(nullptr)) win.CloseHandle(hold);
  removal_result result = remove_run_outputs_once(record);
  for (int attempt = 1; attempt < removal_attempts && result == removal_result::refused; ++attempt) {
    win.Sleep(removal_pause_ms);
    result = remove_run_outputs_once(record);
  }
  return result == removal_result::removed      ? cleanup_result::removed
         : result == removal_result::left_links ? cleanup_result::left_links
                                                : cleanup_result::gave_up;
}

}  // namespace

HANDLE retire_child_process() {
  const exclusive_hold guard(child_handle_lock);
  return child_process.exchange(nullptr);
}

run_record& hand_record_to_cleanup(const wchar_t* target) {
  run_record* record = new (record_storage) run_record(target);
  cleanup_record.store(record);
  return *record;
}

cleanup_result cleanup_target(DWORD sweep_allowance_ms) {
  // A sweep that had its time already is stopped at once, as is every sweep on a console event.
  if (sweep_allowance_ms == 0 || !hurry_run_directory_sweep()) {
    stop_run_directory_sweep(0);
    sweep_allowance_ms = 0;
  }
  stop_child();
  const run_record* record = cleanup_record.load();
  const std::uint64_t begun = trace_clock();
  const cleanup_result result = record != nullptr ? remove_run_outputs(*record) : cleanup_result::nothing_recorded;
  static constexpr const char* result_texts[] = {"nothing recorded, nothing removed", "removed everything",
                                                 "removed all but links that cannot go here",
                                                 "gave up: something would not go"};
  trace({"clean-up: ", result_texts[static_cast<int>(result)], ", in ", trace_since{begun}});
  stop_run_directory_sweep(sweep_allowance_ms);
  return result;
}

BOOL WINAPI console_control_handler(DWORD control_type) {
  switch (control_type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      raise_interrupt();
      cleanup_target(0);
      break;
    default:
      break;
  }
  return FALSE;
}
