#include "driver/run_sequence.h"

#include <cwchar>

#include "cache/cached_run.h"
#include "parent/cleanup.h"
#include "parent/launch.h"
#include "diag/diag.h"
#include "config/build_config.h"
#include "application/main_module.h"
#include "driver/roles.h"
#include "interrupt/interrupt.h"
#include "paths/path_spec.h"
#include "paths/target_directory.h"
#include "payload/payload_reader.h"
#include "payload/unpack.h"
#include "payload/unpack_pipeline.h"
#include "platform/platform.h"

wchar_t target_directory[path_capacity];

namespace {

// Expands the target directory's path spec and makes it absolute. A failed expansion is
// reported before its partial text is made absolute, so that it always gets its message (an
// empty partial text has no full path). A full path that fails or does not fit ends the run
// silently.
void compute_target_directory() {
  if (!expand_path_spec(target_directory, build_target_path_spec, path_capacity))
    spec_expansion_failed(build_target_path_spec);
  wchar_t full_path[path_capacity];
  const DWORD length = win.GetFullPathNameW(target_directory, path_capacity, full_path, nullptr);
  require_bound(length != 0 && length < path_capacity);
  // Zero the whole buffer first: no unit of the expanded text may linger behind the full path.
  std::wmemset(target_directory, L'\0', path_capacity);
  std::wmemcpy(target_directory, full_path, length);
}

}  // namespace

int run_launcher(int argc, wchar_t** argv) {
  end_silently_on_terminate();
  win.SetDllDirectoryW(L"");
  load_build_config();
  // A cached launcher has one role and no protocol of its own: it runs in this process.
  if (build_content_id != nullptr) {
    compute_target_directory();
    return run_cached(argc, argv);
  }
  const instance_role role = determine_role();
  const bool child_role = role == instance_role::child;
  if (!child_role) prepare_parent_environment();
  compute_target_directory();
  if (child_role) return enter_main_module(argc, argv);
  if (!win.SetConsoleCtrlHandler(console_control_handler, TRUE))
    fatal_error("Error, failed to register signal handler.");
  open_payload();
  enter_writing_phase();
  remove_target_on_exit.store(true);
  unpack_entries_pipelined();
  close_payload();
  export_child_environment(argv[0]);
  return static_cast<int>(launch_child());
}
