// The interrupt against the main thread's writing phase and the start of the child: an
// interrupt before or during the phase stops the main thread for good and the child is never
// started; once the child has started, an interrupt goes straight to the clean-up.
//
// Wine delivers no console events to these test programs, so a thread of the test plays the
// system: it runs the handler and then ends the process as the system's own handler would. A
// stopped main thread never returns, so each case runs as a death test, in a process of its
// own, and reports through its status and standard error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "files/run_record.h"
#include "interrupt/interrupt.h"
#include "parent/cleanup.h"
#include "parent/launch.h"
#include "process_runner.h"
#include "sleeper_child.h"
#include "test_files.h"
#include "win_override.h"

namespace {

constexpr int interrupted_status = static_cast<int>(0xC000013A);  // STATUS_CONTROL_C_EXIT
constexpr DWORD sleeper_status = 7;

// Made as the unpack makes it, so that the clean-up counts it as the run's own; the clean-up
// gets the record once `hand_over` is called, as the run sequence hands it over.
run_record* prepared_record = nullptr;

std::wstring prepared_target() {
  const std::wstring target = per_test_directory() + L"\\onefile_target";
  CreateDirectoryW(target.c_str(), nullptr);
  prepared_record = new run_record(target.c_str());
  prepared_record->directory_created(target.c_str());
  write_file(target + L"\\main.dll", "unpacked");
  return target;
}

void hand_over() { cleanup_record.store(prepared_record); }

// The child is the sleeper built next to this test: 200 ms, then status 7.
void use_the_sleeper_as_child() {
  win.GetModuleFileNameW = sleeper_module_path;
  win.GetCommandLineW = +[]() -> LPWSTR {
    static wchar_t line[] = L"launcher 200 7";
    return line;
  };
}

BOOL WINAPI report_child_start(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES process_security,
                               LPSECURITY_ATTRIBUTES thread_security, BOOL inherit, DWORD flags, LPVOID environment,
                               LPCWSTR directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION started) {
  std::fputs("the child was started\n", stderr);
  return real_windows_api.CreateProcessW(application, command_line, process_security, thread_security, inherit, flags,
                                         environment, directory, startup, started);
}

// The system's part: the handler for an interrupt, then the end of the process.
HANDLE handler_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);

void play_the_console() {
  console_control_handler(CTRL_C_EVENT);
  SetEvent(handler_done);
  // A main thread that had not stopped would start the child meanwhile.
  Sleep(300);
  ExitProcess(0xC000013A);
}

[[noreturn]] void interrupt_before_the_writing_phase() {
  prepared_target();
  hand_over();
  use_the_sleeper_as_child();
  win.CreateProcessW = report_child_start;
  std::thread(play_the_console).detach();
  WaitForSingleObject(handler_done, INFINITE);
  enter_writing_phase();
  launch_child(no_candidates);
  std::fputs("the main thread went on after the interrupt\n", stderr);
  std::exit(0);
}

[[noreturn]] void interrupt_during_the_writing_phase() {
  prepared_target();
  enter_writing_phase();
  hand_over();
  use_the_sleeper_as_child();
  win.CreateProcessW = report_child_start;
  std::thread(play_the_console).detach();
  // The handler has raised the interrupt and now waits for the main thread.
  while (!main_thread_interrupted()) Sleep(1);
  if (WaitForSingleObject(handler_done, 100) != WAIT_TIMEOUT) std::fputs("the handler did not wait\n", stderr);
  launch_child(no_candidates);
  std::fputs("the main thread went on after the interrupt\n", stderr);
  std::exit(0);
}

// The phase ends once the child is known: an interrupt while it runs gives it its grace
// period (it ends by itself, with 7), and the directory is removed.
[[noreturn]] void interrupt_while_the_child_runs() {
  prepared_target();
  enter_writing_phase();
  hand_over();
  use_the_sleeper_as_child();
  win.CreateProcessW = +[](LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES process_security,
                           LPSECURITY_ATTRIBUTES thread_security, BOOL inherit, DWORD flags, LPVOID environment,
                           LPCWSTR directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION started) -> BOOL {
    const BOOL created = real_windows_api.CreateProcessW(application, command_line, process_security, thread_security,
                                                         inherit, flags, environment, directory, startup, started);
    std::thread(play_the_console).detach();
    return created;
  };
  if (launch_child(no_candidates) != sleeper_status) std::fputs("the child was not given its grace period\n", stderr);
  // The main thread's wait ends with the child; the handler's thread then ends the process.
  if (WaitForSingleObject(handler_done, 20000) != WAIT_OBJECT_0) {
    std::fputs("the handler did not finish\n", stderr);
    std::exit(1);
  }
  for (;;) Sleep(INFINITE);
}

TEST(InterruptDeathTest, BeforeTheWritingPhaseTheMainThreadStopsAtItsStart) {
  EXPECT_EXIT(interrupt_before_the_writing_phase(), testing::ExitedWithCode(interrupted_status), "^$");
  EXPECT_FALSE(directory_exists(per_test_directory() + L"\\onefile_target"));
}

TEST(InterruptDeathTest, DuringTheWritingPhaseTheHandlerWaitsAndTheChildIsNeverStarted) {
  EXPECT_EXIT(interrupt_during_the_writing_phase(), testing::ExitedWithCode(interrupted_status), "^$");
  EXPECT_FALSE(directory_exists(per_test_directory() + L"\\onefile_target"));
}

TEST(InterruptDeathTest, OnceTheChildRunsTheHandlerCleansUpAtOnce) {
  EXPECT_EXIT(interrupt_while_the_child_runs(), testing::ExitedWithCode(interrupted_status), "^$");
  EXPECT_FALSE(directory_exists(per_test_directory() + L"\\onefile_target"));
}

}  // namespace
