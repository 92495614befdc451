// The fatal diagnostics as a user sees them: exact texts, channels and exit statuses.
#include <gtest/gtest.h>
#include <io.h>

#include <cstdio>

#include "diag/diag.h"
#include "diag/system_text.h"
#include "win_override.h"

namespace {

// fatal_error writes to standard output; death tests read standard error.
void with_stdout_on_stderr() {
  std::fflush(stdout);
  _dup2(_fileno(stderr), _fileno(stdout));
}

TEST(DiagDeathTest, FatalErrorPrintsTheLineAndExitsWithTwo) {
  EXPECT_EXIT(
      {
        with_stdout_on_stderr();
        fatal_error("Error, couldn't allocate memory.");
      },
      testing::ExitedWithCode(2), "^Error, couldn't allocate memory\\.\n$");
}

TEST(DiagDeathTest, FatalSystemErrorCarriesCodeAndSystemText) {
  // The real system text for "file not found", with its CR LF removed.
  EXPECT_EXIT(fatal_system_error("Error, load DLL.", ERROR_FILE_NOT_FOUND), testing::ExitedWithCode(2),
              "^Error, load DLL\\. \\(\\[Error 2\\] File not found\\.\\)\n$");
}

TEST(DiagDeathTest, CodesOfTwoToTheThirtyFirstOrMorePrintNegative) {
  EXPECT_EXIT(fatal_system_error("Error, couldn't launch child", 0x80070005), testing::ExitedWithCode(2),
              "^Error, couldn't launch child \\(\\[Error -2147024891\\] .*\\)\n$");
}

TEST(DiagDeathTest, SystemTextWithoutEnglishMessageStillGivesTheLine) {
  EXPECT_EXIT(
      {
        auto no_text = override_win(win.FormatMessageA, +[](DWORD, LPCVOID, DWORD, DWORD, LPSTR, DWORD, va_list*) -> DWORD {
          return 0;
        });
        fatal_system_error("Error, couldn't unpack file to target path.", 112);
      },
      testing::ExitedWithCode(2), "^Error, couldn't unpack file to target path\\. \\(\\[Error 112\\] \\)\n$");
}

TEST(DiagDeathTest, SpecExpansionFailureNamesTheSpecAndAborts) {
  EXPECT_EXIT(spec_expansion_failed(L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}"), testing::ExitedWithCode(3),
              "^Error, couldn't runtime expand spec '\\{TEMP\\}\\\\onefile_\\{PID\\}_\\{TIME_US\\}_\\{RANDOM\\}'\\.\n$");
}

TEST(DiagDeathTest, BoundViolationAbortsSilently) {
  EXPECT_EXIT(bound_violated(), testing::ExitedWithCode(3), "^$");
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
