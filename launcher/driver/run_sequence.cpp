#include "driver/run_sequence.h"

#include "application/child_process.h"
#include "application/main_module.h"
#include "cache/cached_run.h"
#include "config/build_config.h"
#include "diag/diag.h"
#include "diag/error_dialog.h"
#include "diag/trace.h"
#include "driver/roles.h"
#include "files/directories.h"
#include "files/held_directory.h"
#include "files/run_record.h"
#include "interrupt/interrupt.h"
#include "parent/cleanup.h"
#include "parent/launch.h"
#include "parent/run_directory.h"
#include "paths/target_directory.h"
#include "payload/payload_reader.h"
#include "payload/unpack_session.h"
#include "platform/platform.h"
#include "splash/splash.h"

namespace {

// Whether this process's executable is a GUI-subsystem program (the GUI template), from its own
// mapped headers; the console template and the test programs are console programs.
bool runs_as_gui_program() {
  const auto* base = reinterpret_cast<const unsigned char*>(win.GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  return headers->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

// The parent's unpack: create and hold `target_directory` (private, its checks recorded in
// `trusted` for the sweep) and unpack into it with `session`. A failed unpack is reported once
// the run directory is abandoned.
void unpack_run(const build_configuration& config, unpack_session& session, private_directories& trusted,
                const wchar_t* target_directory) {
  payload_reader reader(config.attached_data, config.attached_data_length);
  enter_writing_phase();
  run_record& record = hand_record_to_cleanup(target_directory);
  static directory_maker directories(find_home_directory);
  prepare_private_directories(trusted, target_directory);
  const HANDLE hold = create_run_directory(record, directories, trusted);
  run_directory_hold.store(hold != INVALID_HANDLE_VALUE ? hold : nullptr);
  const unpack_failure failure = session.unpack(reader, {directories, record}, writers_for_this_machine());
  if (!failure.happened()) return;
  abandon_run_directory(record);
  report_unpack_failure(failure);
}

// The parent's share: create and hold `target_directory`, unpack into it, start the child,
// sweep while it runs, wait, clean up.
int run_parent(const build_configuration& config, const spec_context& context, const wchar_t* target_directory) {
  if (!win.SetConsoleCtrlHandler(console_control_handler, TRUE))
    fatal_error("Error, failed to register signal handler.");
  // Static: the splash's thread reads its progress until the process ends.
  static unpack_session session;
  show_splash(config.splash, static_cast<std::size_t>(config.splash_length), config.unpacked_size, config.product,
              session.bytes_written());
  private_directories trusted;
  unpack_run(config, session, trusted, target_directory);
  export_child_environment(context.argument_zero, !config.main_is_program);
  return static_cast<int>(launch_child({config.target_path_spec, context, target_directory, &trusted},
                                       config.main_is_program ? config.main_module : nullptr));
}

// The child's share: hold the directory while the application runs (until the process ends),
// so that no sweep takes it meanwhile, and run the main module from it. A directory that cannot
// be held is loaded from all the same: the load reports what is wrong with it. A program's
// child role is a second instance started while the parent waits (the parent starts the
// program itself): it starts the program from the same directory and passes its status on.
int run_child(const build_configuration& config, const wchar_t* target_directory, int argc, wchar_t** argv) {
  DWORD error = ERROR_SUCCESS;
  hold_directory(target_directory, FILE_LIST_DIRECTORY, error);
  if (config.main_is_program) return static_cast<int>(run_main_program(target_directory, config.main_module));
  return run_main_module(target_directory, config.main_module, argc, argv);
}

}  // namespace

int run_launcher(int argc, wchar_t** argv) {
  start_trace();
  win.SetDllDirectoryW(L"");
  const build_configuration config = load_build_config();
  if (config.error_dialog && runs_as_gui_program()) allow_error_dialog(config.product);
  const spec_context context{&config, argv[0]};
  wchar_t target_directory[path_capacity];
  // A cached launcher has one role and no protocol of its own: it runs in this process.
  if (config.content_id != nullptr) {
    set_trace_role("cached");
    // A splash's event is this start's own, never one that an ancestor named.
    win.SetEnvironmentVariableW(splash_event_variable, nullptr);
    compute_target_directory(config.target_path_spec, context, target_directory);
    trace({"path spec '", config.target_path_spec, "' expands to the cache '", target_directory, "'"});
    return run_cached(config, target_directory, argc, argv);
  }
  const instance_role role = determine_role();
  set_trace_role(role == instance_role::parent ? "parent" : "child");
  if (role == instance_role::parent) prepare_parent_environment();
  compute_target_directory(config.target_path_spec, context, target_directory);
  trace({"path spec '", config.target_path_spec, "' expands to '", target_directory, "'"});
  if (role == instance_role::child) return run_child(config, target_directory, argc, argv);
  return run_parent(config, context, target_directory);
}
