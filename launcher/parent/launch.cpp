#include "parent/launch.h"

#include "parent/cleanup.h"
#include "parent/command_line.h"
#include "diag/diag.h"
#include "interrupt/interrupt.h"
#include "platform/platform.h"
#include "splash/splash.h"

namespace {

// Puts the suspended child into a job that ends it when the job's last handle closes. That
// handle stays open until this process ends, however it ends: closing it is what ends the
// child. Processes the child starts are not in the job (silent breakaway). Silent when the
// system refuses.
void bind_child_to_this_process(HANDLE child) {
  const HANDLE job = win.CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
  if (!win.SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !win.AssignProcessToJobObject(job, child))
    win.CloseHandle(job);
}

}  // namespace

std::uint32_t launch_child(const sweep_inputs& sweep) {
  static wchar_t executable[path_capacity];
  static wchar_t command_line[command_line_capacity];
  read_child_executable_path(executable);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = win.GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = win.GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = win.GetStdHandle(STD_ERROR_HANDLE);
  build_child_command_line(executable, command_line);
  PROCESS_INFORMATION started = {};
  begin_child_start();
  // No new console or process group: the child shares the parent's console and its events.
  if (!win.CreateProcessW(executable, command_line, nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED,
                          nullptr, nullptr, &startup, &started))
    fatal_system_error("Error, couldn't launch child", win.GetLastError());
  bind_child_to_this_process(started.hProcess);
  if (win.ResumeThread(started.hThread) == static_cast<DWORD>(-1)) {
    const DWORD error = win.GetLastError();
    win.TerminateProcess(started.hProcess, forced_child_exit_code);
    fatal_system_error("Error, couldn't launch child", error);
  }
  win.CloseHandle(started.hThread);
  splash_follows(started.hProcess, started.dwProcessId);
  std::uint32_t exit_status = 0;
  child_process.store(started.hProcess);
  leave_writing_phase();
  start_run_directory_sweep(sweep);
  if (started.hProcess != nullptr) {
    win.WaitForSingleObject(started.hProcess, INFINITE);
    DWORD code = 0;
    exit_status = win.GetExitCodeProcess(started.hProcess, &code) ? code : unreadable_child_status;
    win.CloseHandle(retire_child_process());
  }
  cleanup_target(sweep_exit_allowance_ms);
  return exit_status;
}
