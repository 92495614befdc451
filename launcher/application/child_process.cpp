#include "application/child_process.h"

#include "application/main_module.h"
#include "diag/diag.h"
#include "diag/trace.h"
#include "interrupt/interrupt.h"
#include "platform/platform.h"
#include "splash/splash.h"
#include "text/wide_text.h"

std::atomic<HANDLE> waited_program{nullptr};

namespace {

// The loader's statuses for a program it could not start (ntstatus.h).
constexpr std::uint32_t status_dll_not_found = 0xC0000135;
constexpr std::uint32_t status_entrypoint_not_found = 0xC0000139;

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

[[noreturn]] void not_started(const wchar_t* executable, bool program, DWORD error) {
  if (program) fatal_path_system_error("Error, couldn't start program '", executable, "'.", error);
  fatal_system_error("Error, couldn't launch child", error);
}

// The program shares this process's console and receives the same events: what Ctrl+C and
// Ctrl+Break mean is its own decision, so this process goes on waiting for it. Close, log-off
// and shut-down end this process once the handler returns (the system bounds the wait), and
// the job the program with it: the program gets the time to end by itself first.
BOOL WINAPI leave_console_events_to_program(DWORD control_type) {
  if (control_type == CTRL_C_EVENT || control_type == CTRL_BREAK_EVENT) return TRUE;
  if (const HANDLE program = waited_program.load()) win.WaitForSingleObject(program, INFINITE);
  return FALSE;
}

}  // namespace

const wchar_t* text_after_argument_zero(const wchar_t* command_line) {
  const wchar_t* unit = command_line;
  if (*unit == L'"') {
    do ++unit;
    while (*unit != L'\0' && *unit != L'"');
    return *unit == L'"' ? unit + 1 : unit;
  }
  while (*unit != L'\0' && *unit != L' ' && *unit != L'\t') ++unit;
  return unit;
}

void build_program_command_line(const wchar_t* program, wchar_t* line) {
  copy_text(line, command_line_capacity, L"\"");
  append_text(line, command_line_capacity, program);
  append_text(line, command_line_capacity, L"\"");
  append_text(line, command_line_capacity, text_after_argument_zero(win.GetCommandLineW()));
}

started_child start_bound_child(const wchar_t* executable, wchar_t* command_line, bool program) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = win.GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = win.GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = win.GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started = {};
  begin_child_start();
  // No new console or process group: the child shares this process's console and its events.
  if (!win.CreateProcessW(executable, command_line, nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED,
                          nullptr, nullptr, &startup, &started))
    not_started(executable, program, win.GetLastError());
  bind_child_to_this_process(started.hProcess);
  if (win.ResumeThread(started.hThread) == static_cast<DWORD>(-1)) {
    const DWORD error = win.GetLastError();
    win.TerminateProcess(started.hProcess, error);
    not_started(executable, program, error);
  }
  win.CloseHandle(started.hThread);
  trace({"started child ", started.dwProcessId, ": ", command_line});
  return {started.hProcess, started.dwProcessId};
}

std::uint32_t wait_for_child(HANDLE process) {
  win.WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  const std::uint32_t status = win.GetExitCodeProcess(process, &code) ? code : unreadable_child_status;
  trace({"the child ended with status ", trace_hex{status}});
  return status;
}

bool program_load_failed(std::uint32_t status) {
  return status == status_dll_not_found || status == status_entrypoint_not_found;
}

void diagnose_program_start(std::uint32_t status, const wchar_t* program, const wchar_t* application_directory,
                            load_diagnosis& diagnosis) {
  diagnosis.piece_count = 0;
  if (!program_load_failed(status)) return;
  diagnose_load_failure(program, application_directory, win.RtlNtStatusToDosError(static_cast<NTSTATUS>(status)),
                        diagnosis);
  release_diagnosis_files(diagnosis);
}

void check_program_started(std::uint32_t status, const wchar_t* program, load_diagnosis& diagnosis) {
  if (!program_load_failed(status)) return;
  if (diagnosis.piece_count == 0)
    not_started(program, true, win.RtlNtStatusToDosError(static_cast<NTSTATUS>(status)));
  report_load_diagnosis("Error, couldn't start program.", diagnosis);
}

std::uint32_t run_main_program(const wchar_t* directory, const wchar_t* name) {
  static wchar_t program[path_capacity];
  static wchar_t command_line[command_line_capacity];
  main_module_path(directory, name, program);
  build_program_command_line(program, command_line);
  if (!win.SetConsoleCtrlHandler(leave_console_events_to_program, TRUE))
    fatal_error("Error, failed to register signal handler.");
  const started_child child = start_bound_child(program, command_line, true);
  // The handle stays open until this process ends: the console handler may wait on it.
  waited_program.store(child.process);
  splash_follows(child.process, child.id);
  const std::uint32_t status = wait_for_child(child.process);
  // Static: the diagnosis keeps the state of every DLL it looked at.
  static load_diagnosis diagnosis;
  diagnose_program_start(status, program, directory, diagnosis);
  check_program_started(status, program, diagnosis);
  return status;
}
