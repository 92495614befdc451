// A program started and waited for as a second instance or a cached launcher does
// (application/child_process.h): the sleeper as the program, its status passed on, and the
// console handler that leaves Ctrl+C and Ctrl+Break to the program and waits for it on close.
// Wine delivers no console event here (tests/console/ says which it can), so the test calls
// the handler that run_main_program registers through the call table, as the system would.

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "application/child_process.h"
#include "process_runner.h"
#include "win_override.h"

namespace {

using clock_type = std::chrono::steady_clock;

PHANDLER_ROUTINE registered_handler = nullptr;
BOOL WINAPI record_handler(PHANDLER_ROUTINE handler, BOOL add) {
  if (add) registered_handler = handler;
  return TRUE;
}

// The launcher's own command line: argument 0, then the sleeper's two arguments.
LPWSTR WINAPI sleeper_arguments() {
  static wchar_t line[] = L"launcher.exe 1500 0x8000000A";
  return line;
}

TEST(ProgramStart, ConsoleEventsAreTheProgramsAndItsStatusPassesOn) {
  auto handler = override_win(win.SetConsoleCtrlHandler, record_handler);
  auto line = override_win(win.GetCommandLineW, sleeper_arguments);
  std::uint32_t status = 0;
  const clock_type::time_point start = clock_type::now();
  std::thread waiting([&] { status = run_main_program(own_directory().c_str(), L"sleeper.exe"); });
  while (waited_program.load() == nullptr && clock_type::now() - start < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(registered_handler, nullptr);

  // Ctrl+C: this process goes on waiting, at once.
  const clock_type::time_point interrupted = clock_type::now();
  EXPECT_EQ(registered_handler(CTRL_C_EVENT), TRUE);
  EXPECT_EQ(registered_handler(CTRL_BREAK_EVENT), TRUE);
  EXPECT_LT(clock_type::now() - interrupted, std::chrono::milliseconds(500));
  EXPECT_EQ(WaitForSingleObject(waited_program.load(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // Closing the console: the program gets its time to end before this process would end.
  EXPECT_EQ(registered_handler(CTRL_CLOSE_EVENT), FALSE);
  EXPECT_EQ(WaitForSingleObject(waited_program.load(), 0), WAIT_OBJECT_0);
  waiting.join();
  EXPECT_EQ(status, 0x8000000Au);
  EXPECT_GE(clock_type::now() - start, std::chrono::milliseconds(1400));
}

}  // namespace
