#include "parent/cleanup.h"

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

void remove_run_outputs_once(const run_record& record) {
  record.visit_outputs([](const wchar_t* path, void*) { remove_path_tree(path); }, nullptr);
}

bool run_outputs_remain(const run_record& record) {
  bool remain = false;
  record.visit_outputs(
      [](const wchar_t* path, void* context) {
        if (path_exists(path)) *static_cast<bool*>(context) = true;
      },
      &remain);
  return remain;
}

void remove_run_outputs(const run_record& record) {
  const exclusive_hold guard(removal_lock);
  if (const HANDLE hold = run_directory_hold.exchange(nullptr)) win.CloseHandle(hold);
  remove_run_outputs_once(record);
  for (int attempt = 1; attempt < removal_attempts; ++attempt) {
    if (!run_outputs_remain(record)) return;
    win.Sleep(removal_pause_ms);
    remove_run_outputs_once(record);
  }
}

}  // namespace

HANDLE retire_child_process() {
  const exclusive_hold guard(child_handle_lock);
  return child_process.exchange(nullptr);
}

void cleanup_target() {
  stop_child();
  stop_run_directory_sweep();
  const run_record* record = cleanup_record.load();
  if (record == nullptr) return;
  remove_run_outputs(*record);
}

BOOL WINAPI console_control_handler(DWORD control_type) {
  switch (control_type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      raise_interrupt();
      cleanup_target();
      break;
    default:
      break;
  }
  return FALSE;
}
