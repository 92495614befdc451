// The fatal diagnostics as a user sees them: exact texts, channels and exit statuses.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "diag/diag.h"
#include "diag/system_text.h"
#include "stdout_on_stderr.h"
#include "win_override.h"

namespace {

// Each reported failure: its text, its stream (fatal_error's is standard output, sent to
// standard error here, which death tests read), status 2. A path reaches the line whole, as
// UTF-8 when the stream is a pipe.
struct report_case {
  const char* what;
  void (*report)();
  const char* line;
};

const report_case report_cases[] = {
    {"fatal_error", [] { fatal_error("Error, couldn't allocate memory."); }, "^Error, couldn't allocate memory\\.\n$"},
    // The real system text for "file not found", with its CR LF removed.
    {"fatal_system_error", [] { fatal_system_error("Error, load DLL.", ERROR_FILE_NOT_FOUND); },
     "^Error, load DLL\\. \\(\\[Error 2\\] File not found\\.\\)\n$"},
    {"a code of 2^31 or more prints negative", [] { fatal_system_error("Error, couldn't launch child", 0x80070005); },
     "^Error, couldn't launch child \\(\\[Error -2147024891\\] .*\\)\n$"},
    {"a code without a system text",
     [] {
       win.FormatMessageA = [](DWORD, LPCVOID, DWORD, DWORD, LPSTR, DWORD, va_list*) -> DWORD { return 0; };
       fatal_system_error("Error, couldn't unpack file to target path.", 112);
     },
     "^Error, couldn't unpack file to target path\\. \\(\\[Error 112\\] \\)\n$"},
    // Inserts of the system's text: the path the failing call was given, or "the file".
    {"an insert filled with the path",
     [] { fatal_path_system_error("Error, couldn't start '", L"C:\\app\\\u00e9.exe", "'.", ERROR_BAD_EXE_FORMAT); },
     "^Error, couldn't start 'C:\\\\app\\\\\xc3\xa9\\.exe'\\. \\(\\[Error 193\\] Bad EXE format for "
     "C:\\\\app\\\\\xc3\xa9\\.exe\\.\\)\n$"},
    {"an insert without a path", [] { fatal_system_error("Error, couldn't launch child", ERROR_BAD_EXE_FORMAT); },
     "^Error, couldn't launch child \\(\\[Error 193\\] Bad EXE format for the file\\.\\)\n$"},
    {"inserts of every form, and percent signs that are none",
     [] {
       win.FormatMessageA = [](DWORD, LPCVOID, DWORD, DWORD, LPSTR buffer, DWORD, va_list*) -> DWORD {
         static char text[] = "%1 and %2!s! or %10, 100% %% %\r\n";
         *reinterpret_cast<char**>(buffer) = text;
         return sizeof text - 1;
       };
       fatal_path_system_error("Error, at '", L"x.dll", "'.", 5);
     },
     "^Error, at 'x\\.dll'\\. \\(\\[Error 5\\] x\\.dll and x\\.dll or x\\.dll, 100% %% %\\)\n$"},
    {"fatal_path_error", [] { fatal_path_error("Error, failed to open '", L"C:\\\u041f\u0440\u0438\\data.txt", "' for writing."); },
     "^Error, failed to open 'C:\\\\\xd0\x9f\xd1\x80\xd0\xb8\\\\data\\.txt' for writing\\.\n$"},
    {"fatal_path_system_error",
     [] { fatal_path_system_error("Error, couldn't create cache directory '", L"C:\\\u00e9\U0001F600", "'.", ERROR_ACCESS_DENIED); },
     "^Error, couldn't create cache directory 'C:\\\\\xc3\xa9\xf0\x9f\x98\x80'\\. \\(\\[Error 5\\] Access denied\\.\\)\n$"},
};

TEST(DiagDeathTest, EachReportIsOneLineAndEndsWithTwo) {
  for (const report_case& c : report_cases)
    EXPECT_EXIT((stdout_to_stderr(), c.report()), testing::ExitedWithCode(2), c.line) << c.what;
}

// The status-3 ends must never reach abort(): on Windows a GUI program's abort() may wait for
// a click on a "Runtime Error" box, which Wine never shows. Here abort() would announce itself
// and end with status 99, which every test below would see.
void catch_abort() {
  std::signal(SIGABRT, [](int) {
    std::fputs("abort() was called", stderr);
    std::_Exit(99);
  });
}

// Reports the call on standard error, then lets the real TerminateProcess end the process.
BOOL WINAPI reported_terminate(HANDLE process, UINT status) {
  std::fprintf(stderr, "TerminateProcess(%s, %u)", process == GetCurrentProcess() ? "own process" : "other", status);
  std::fflush(stderr);
  return real_windows_api.TerminateProcess(process, status);
}

TEST(DiagDeathTest, SpecExpansionFailureNamesTheSpecAndEndsWithThree) {
  EXPECT_EXIT((catch_abort(), spec_expansion_failed(L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}")),
              testing::ExitedWithCode(3),
              "^Error, couldn't runtime expand spec '\\{TEMP\\}\\\\onefile_\\{PID\\}_\\{TIME_US\\}_\\{RANDOM\\}'\\.\n$");
}

TEST(DiagDeathTest, BoundViolationEndsWithThreeAndSaysNothing) {
  EXPECT_EXIT((catch_abort(), bound_violated()), testing::ExitedWithCode(3), "^$");
}

// Both ends go through the call table's TerminateProcess on the own process, after the message
// (and anything else still in a stream's buffer) has been written out.
TEST(DiagDeathTest, EndsTerminateTheOwnProcessAfterFlushingTheStreams) {
  EXPECT_EXIT(
      {
        catch_abort();
        stdout_to_stderr();
        static char buffer[4096];
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
        std::fputs("buffered, ", stdout);
        auto terminate = override_win(win.TerminateProcess, reported_terminate);
        bound_violated();
      },
      testing::ExitedWithCode(3), "^buffered, TerminateProcess\\(own process, 3\\)$");
  EXPECT_EXIT(
      {
        catch_abort();
        auto terminate = override_win(win.TerminateProcess, reported_terminate);
        spec_expansion_failed(L"{NOSUCH}");
      },
      testing::ExitedWithCode(3), "^Error, couldn't runtime expand spec '\\{NOSUCH\\}'\\.\nTerminateProcess\\(own process, 3\\)$");
}

// Should TerminateProcess return after all, the process still ends there, with the same status.
TEST(DiagDeathTest, AnEndThatTheSystemRefusesStillEndsWithThree) {
  EXPECT_EXIT(
      {
        catch_abort();
        auto refused = override_win(win.TerminateProcess, +[](HANDLE, UINT) -> BOOL {
          std::fputs("refused", stderr);
          std::fflush(stderr);
          return FALSE;
        });
        bound_violated();
      },
      testing::ExitedWithCode(3), "^refused$");
}

TEST(SystemText, TrailingLineEndsAreStrippedAndInnerOnesKept) {
  struct text_case {
    const char* input;
    const char* expected;
  };
  const text_case cases[] = {
      {"File not found.\r\n", "File not found."},
      {"two\r\nlines\n\r\n", "two\r\nlines"},
      {"\r\n\r\n", ""},
      {"no line end", "no line end"},
      {"", ""},
  };
  for (const text_case& c : cases) {
    std::string text = c.input;
    strip_trailing_line_ends(text.data(), text.size());
    EXPECT_STREQ(text.c_str(), c.expected) << "input: " << testing::PrintToString(std::string(c.input));
  }
}

}  // namespace
