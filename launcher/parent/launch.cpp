#include "parent/launch.h"

#include "application/main_module.h"
#include "parent/cleanup.h"
#include "parent/command_line.h"
#include "interrupt/interrupt.h"
#include "platform/platform.h"
#include "splash/splash.h"

std::uint32_t launch_child(const sweep_inputs& sweep, const wchar_t* program) {
  static wchar_t executable[path_capacity];
  static wchar_t command_line[command_line_capacity];
  if (program == nullptr) {
    read_child_executable_path(executable);
    build_child_command_line(executable, command_line);
  } else {
    main_module_path(sweep.target, program, executable);
    build_program_command_line(executable, command_line);
  }
  const started_child child = start_bound_child(executable, command_line, program != nullptr);
  splash_follows(child.process, child.id);
  child_process.store(child.process);
  leave_writing_phase();
  start_run_directory_sweep(sweep);
  const std::uint32_t exit_status = wait_for_child(child.process);
  win.CloseHandle(retire_child_process());
  // A program that never ran is looked into while its files are still there. Static: the
  // diagnosis keeps the state of every DLL it looked at.
  static load_diagnosis diagnosis;
  if (program != nullptr) diagnose_program_start(exit_status, executable, sweep.target, diagnosis);
  cleanup_target(sweep_exit_allowance_ms);
  if (program != nullptr) check_program_started(exit_status, executable, diagnosis);
  return exit_status;
}
