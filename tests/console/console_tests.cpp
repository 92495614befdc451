// A console launcher at work in a real console under Wine, and its clean-up after console events.
//
// Wine gives a console only to a program started from a terminal, so ctest runs this program in
// a pseudo-terminal (in_terminal.sh). There Wine 8 delivers GenerateConsoleCtrlEvent(CTRL_C_EVENT,
// 0) to every process of the console, and the tests send it as a helper sharing the launcher's
// console would. Wine refuses CTRL_BREAK_EVENT (GenerateConsoleCtrlEvent fails with error 6,
// whether for process group 0 or for a group of the launcher's own), and a test has no way to
// make it close the console window or log off. For those events the tests take the handler that
// the run sequence registers through the call table and call it during a real run, from a thread
// of its own as the system would.
//
// This program is a launcher itself: a template into which the build tool writes the console
// test application (console_module.cpp). Started again by its own run sequence as the child, it
// runs as the launcher instead of as a test.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console_session.h"
#include "driver/run_sequence.h"
#include "platform/platform.h"
#include "process_runner.h"
#include "test_files.h"

namespace {

// Exit status of a process ended by a console event that its handlers leave to the system's
// default handling: what the launcher's parent, and the application, end with after Ctrl+C on
// Windows. Wine's default handling ends the process with status 0 instead; a test under Wine
// can only check that both end at once, long before the application would return by itself.
constexpr DWORD control_c_exit = 0xC000013A;  // STATUS_CONTROL_C_EXIT
constexpr DWORD wine_default_handling_exit = 0;
constexpr DWORD time_limit_ms = 30000;

// This program's own stand-in for the user's shell: it survives the console's Ctrl+C.
BOOL WINAPI survive_console_events(DWORD) { return TRUE; }

// The two launchers of the console application: its main module a DLL, and a program.
const wchar_t* const console_launchers[] = {L"console_launcher", L"console_program_launcher"};

// Sets TMP and TEMP for the length of a scope: started processes inherit them.
class scoped_temp_directory {
 public:
  explicit scoped_temp_directory(const std::wstring& path) {
    for (int i = 0; i < 2; ++i) {
      wchar_t value[MAX_PATH] = L"";
      GetEnvironmentVariableW(names_[i], value, MAX_PATH);
      saved_[i] = value;
      SetEnvironmentVariableW(names_[i], path.c_str());
    }
  }
  ~scoped_temp_directory() {
    for (int i = 0; i < 2; ++i) SetEnvironmentVariableW(names_[i], saved_[i].c_str());
  }
  scoped_temp_directory(const scoped_temp_directory&) = delete;
  scoped_temp_directory& operator=(const scoped_temp_directory&) = delete;

 private:
  const wchar_t* const names_[2] = {L"TMP", L"TEMP"};
  std::wstring saved_[2];
};

class ConsoleLauncher : public ::testing::TestWithParam<const wchar_t*> {
 protected:
  void SetUp() override {
    DWORD processes[4];
    ASSERT_GT(GetConsoleProcessList(processes, 4), 0u)
        << "Wine gave this program no console: run it from a terminal (in_terminal.sh does)";
    input_ = open_console(L"CONIN$");
    screen_ = open_console(L"CONOUT$");
    ASSERT_NE(input_, INVALID_HANDLE_VALUE);
    ASSERT_NE(screen_, INVALID_HANDLE_VALUE);
    clear_screen();
    FlushConsoleInputBuffer(input_);
  }
  void TearDown() override {
    CloseHandle(input_);
    CloseHandle(screen_);
    remove_tree(scratch_);
  }

  void clear_screen() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen_, &info));
    DWORD written = 0;
    FillConsoleOutputCharacterW(screen_, L' ', info.dwSize.X * info.dwSize.Y, {0, 0}, &written);
    SetConsoleCursorPosition(screen_, {0, 0});
  }

  // Everything on the screen, row after row (a line longer than a row continues on the next).
  std::string screen_text() { return narrow(::screen_text(screen_)); }

  // Types `line` and Enter into the console, as a user would.
  void type(const std::wstring& line) {
    std::vector<INPUT_RECORD> keys;
    for (const wchar_t unit : line + L'\r') {
      for (const BOOL down : {TRUE, FALSE}) {
        INPUT_RECORD key = {};
        key.EventType = KEY_EVENT;
        key.Event.KeyEvent.bKeyDown = down;
        key.Event.KeyEvent.wRepeatCount = 1;
        key.Event.KeyEvent.wVirtualKeyCode = unit == L'\r' ? VK_RETURN : 0;
        key.Event.KeyEvent.uChar.UnicodeChar = unit;
        keys.push_back(key);
      }
    }
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(input_, keys.data(), static_cast<DWORD>(keys.size()), &written));
  }

  // Starts the launcher of this test's parameter in this console, its standard handles the
  // console's, as a shell starts a console program. Its TMP and TEMP lead to the scratch
  // directory.
  PROCESS_INFORMATION start(const std::wstring& arguments) {
    const scoped_temp_directory temp(scratch_);
    const std::wstring name = std::wstring(GetParam()) + L".exe";
    PROCESS_INFORMATION started;
    EXPECT_TRUE(start_in_console(own_directory() + L"\\" + name, name + L" " + arguments, input_, screen_, started))
        << GetLastError();
    return started;
  }

  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE screen_ = INVALID_HANDLE_VALUE;
  const std::wstring scratch_ = make_scratch_directory(L"console");
};

DWORD wait_for_status(const PROCESS_INFORMATION& process) {
  DWORD status = 0xDEAD;
  if (WaitForSingleObject(process.hProcess, time_limit_ms) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, status);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return status;
}

TEST_P(ConsoleLauncher, OutputInputAndExitStatusAreTheConsoles) {
  type(L"a line typed into the console");
  const DWORD status = wait_for_status(start(L"talk 0xC0000123"));
  EXPECT_EQ(status, 0xC0000123u) << "the application's full 32-bit status";
  const std::string screen = screen_text();
  EXPECT_NE(screen.find("console module output"), std::string::npos) << screen;
  EXPECT_NE(screen.find("console module error output"), std::string::npos) << screen;
  EXPECT_NE(screen.find("console module read: a line typed into the console"), std::string::npos) << screen;
}

// What the application's `wait` wrote: its process id and its module path.
struct waiting_application {
  DWORD process_id = 0;
  std::wstring module_path;

  std::wstring directory() const { return module_path.substr(0, module_path.rfind(L'\\')); }
};

// Waits for the marker file of an application started with "wait <marker>".
waiting_application wait_for_marker(const std::wstring& marker) {
  for (DWORD waited = 0; waited < time_limit_ms; waited += 50) {
    bool found = false;
    const std::string bytes = read_file(marker, &found);
    if (found) {
      const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
      const std::size_t bar = text.find(L'|');
      return {static_cast<DWORD>(std::wcstoul(text.c_str(), nullptr, 10)), text.substr(bar + 1)};
    }
    Sleep(50);
  }
  ADD_FAILURE() << "the application never started";
  return {};
}

TEST_P(ConsoleLauncher, CtrlCEndsTheApplicationAndRemovesItsDirectory) {
  const std::wstring marker = scratch_ + L"\\marker";
  const PROCESS_INFORMATION launcher = start(L"wait \"" + marker + L"\"");
  const waiting_application application = wait_for_marker(marker);
  ASSERT_TRUE(directory_exists(application.directory()));
  const HANDLE application_process =
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, application.process_id);
  ASSERT_NE(application_process, nullptr);

  // A helper sharing the console sends Ctrl+C to every process of it.
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
  const DWORD launcher_status = wait_for_status(launcher);
  EXPECT_TRUE(launcher_status == control_c_exit || launcher_status == wine_default_handling_exit) << launcher_status;
  DWORD application_status = 0;
  EXPECT_EQ(WaitForSingleObject(application_process, 0), WAIT_OBJECT_0) << "the application outlived the launcher";
  GetExitCodeProcess(application_process, &application_status);
  CloseHandle(application_process);
  EXPECT_TRUE(application_status == control_c_exit || application_status == wine_default_handling_exit)
      << application_status;
  EXPECT_FALSE(directory_exists(application.directory()));
}

INSTANTIATE_TEST_SUITE_P(MainModules, ConsoleLauncher, ::testing::ValuesIn(console_launchers),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                           return info.index == 0 ? std::string("Dll") : std::string("Program");
                         });

// The events Wine does not deliver, through the call table: this process runs the launcher's
// own run sequence, records the console handler it registers, and calls it once the
// application runs.
PHANDLER_ROUTINE registered_handler = nullptr;
std::wstring event_marker;

BOOL WINAPI record_handler(PHANDLER_ROUTINE handler, BOOL add) {
  if (add) registered_handler = handler;
  return TRUE;
}

LPWSTR WINAPI event_command_line() {
  static std::wstring line = L"console_tests.exe wait \"" + event_marker + L"\"";
  return line.data();
}

// Runs the launcher with `event` arriving while the application waits; exits with the
// launcher's status.
[[noreturn]] void run_with_event(DWORD event, const std::wstring& temp) {
  SetEnvironmentVariableW(L"TMP", temp.c_str());
  SetEnvironmentVariableW(L"TEMP", temp.c_str());
  event_marker = temp + L"\\marker";
  win.SetConsoleCtrlHandler = record_handler;
  win.GetCommandLineW = event_command_line;
  std::thread([event] {
    wait_for_marker(event_marker);
    registered_handler(event);
  }).detach();
  int argc = 0;
  wchar_t** argv = real_windows_api.CommandLineToArgvW(win.GetCommandLineW(), &argc);
  std::exit(run_launcher(argc, argv));
}

class ConsoleEventThroughTheCallTable : public ::testing::TestWithParam<DWORD> {};

// The application, which no event reaches here, gets the grace period and is then ended with
// STATUS_CONTROL_C_EXIT, which the launcher passes on; the directory is gone before that.
TEST_P(ConsoleEventThroughTheCallTable, EndsTheApplicationAndRemovesItsDirectory) {
  const std::wstring temp = per_test_directory();
  remove_tree(temp);
  CreateDirectoryW(temp.c_str(), nullptr);
  EXPECT_EXIT(run_with_event(GetParam(), temp), ::testing::ExitedWithCode(static_cast<int>(control_c_exit)), "");
  const waiting_application application = wait_for_marker(temp + L"\\marker");
  EXPECT_NE(application.module_path, L"");
  EXPECT_FALSE(directory_exists(application.directory()));
  remove_tree(temp);
}

INSTANTIATE_TEST_SUITE_P(WineDoesNotDeliver, ConsoleEventThroughTheCallTable,
                         ::testing::Values(CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                           return std::string(info.param == CTRL_BREAK_EVENT ? "CtrlBreak" : "CloseWindow");
                         });

}  // namespace

// Started by a run sequence above as its child (the parent's id is in the environment), this
// program is the launcher; otherwise it runs the tests.
int wmain(int argc, wchar_t** argv) {
  if (GetEnvironmentVariableW(L"ZOBRIN_ONEFILE_PARENT", nullptr, 0) != 0) return run_launcher(argc, argv);
  SetConsoleCtrlHandler(survive_console_events, TRUE);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
