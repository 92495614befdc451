// The Windows side of interrupt_cleanup.h: console events (Ctrl+C, Ctrl+Break, closing the
// console, log-off, shut-down).
//
// The system runs a console handler on a thread of its own while the others go on, so unlike a
// POSIX signal handler it may allocate and call any function, and it must keep the main thread's
// steps that create and register a path whole: TerminationSignalsHeld holds a lock that the
// handler takes before it removes anything. Windows cannot remove a file that is still open
// (with FILE_SHARE_DELETE the name would go only when the last handle closes, and the work
// directory could not go before it), so the handler first closes a registered file's handle:
// the main thread's next write to it then fails, but the handler ends the process right after
// the removal, with no message. A file that is mapped (the packed attached data while the image
// is written, a fraction of a second) is removed only when the process ends, and its work
// directory stays then, empty.
//
// Wine gives a program started with pipes (as ctest does) no console and delivers no console
// events to it, so the tests call the handler that this file registers from a thread.
#include "platform/interrupt_cleanup.h"

#include <windows.h>

#include "platform/file.h"
#include "platform/removal_registry.h"

namespace onefile::platform {
namespace {

// The status a process gets when Ctrl+C ends it by default.
constexpr UINT control_c_exit_status = 0xC000013A;  // STATUS_CONTROL_C_EXIT

SRWLOCK held_steps = SRWLOCK_INIT;

void close_registered(const RegisteredPath& registered) {
  if (registered.open_file != -1) ::CloseHandle(reinterpret_cast<HANDLE>(registered.open_file));
}

void remove_registered(const RegisteredPath& registered) {
  if (registered.kind == RemovedOnSignal::Kind::file)
    remove_file(registered.path);
  else
    remove_work_directory(registered.path);
}

BOOL WINAPI clean_up_and_end(DWORD) {
  // Never released: the process ends here, and a second event waits until it has.
  ::AcquireSRWLockExclusive(&held_steps);
  // Every file closed first: a work directory, registered before the files inside it, can go
  // only once they are gone.
  for_each_registered_path(close_registered);
  for_each_registered_path(remove_registered);
  ::TerminateProcess(::GetCurrentProcess(), control_c_exit_status);
  return TRUE;
}

}  // namespace

TerminationSignalsHeld::TerminationSignalsHeld() { ::AcquireSRWLockExclusive(&held_steps); }

TerminationSignalsHeld::~TerminationSignalsHeld() { ::ReleaseSRWLockExclusive(&held_steps); }

void clean_up_on_termination_signals() { ::SetConsoleCtrlHandler(clean_up_and_end, TRUE); }

}  // namespace onefile::platform
