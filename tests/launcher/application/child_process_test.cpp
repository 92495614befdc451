// The child process: a program's command line (its quoted path and the launcher's own text after
// argument 0, unit for unit), and the judgement of a program's status. The starts themselves
// are tested with real programs (tests/e2e/program_e2e_test.cpp, tests/launcher/parent/).

#include <string>

#include <gtest/gtest.h>

#include "application/child_process.h"
#include "win_override.h"

namespace {

// Argument 0 ends at its closing quote, or at the first blank or tab; what follows is kept as
// it is, its leading blanks included.
TEST(ChildProcess, TheTextAfterArgumentZeroIsFoundAsTheSystemSplitsIt) {
  const struct {
    const wchar_t* line;
    const wchar_t* rest;
  } cases[] = {
      {L"", L""},
      {L"app.exe", L""},
      {L"app.exe a b", L" a b"},
      {L"app.exe\targ", L"\targ"},
      {L"\"C:\\Program Files\\app.exe\" \"a b\"", L" \"a b\""},
      {L"\"C:\\dir\\app.exe\"x y", L"x y"},
      {L"\"never closed a b", L""},
      {L"\"\" a", L" a"},
      {L"  leading", L"  leading"},
      {L"a\"b\" c", L" c"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::wstring(text_after_argument_zero(c.line)), c.rest) << c.line;
}

const wchar_t* given_line = L"";
LPWSTR WINAPI given_command_line() { return const_cast<LPWSTR>(given_line); }

TEST(ChildProcess, AProgramsCommandLineIsItsQuotedPathAndTheLaunchersArguments) {
  auto line = override_win(win.GetCommandLineW, given_command_line);
  static wchar_t built[command_line_capacity];
  given_line = L"\"typed name\"  \"a \\\" b\"\t\x65e5\x672c \"\"";
  build_program_command_line(L"C:\\run dir\\app.exe", built);
  EXPECT_EQ(std::wstring(built), L"\"C:\\run dir\\app.exe\"  \"a \\\" b\"\t\x65e5\x672c \"\"");
  given_line = L"plain";
  build_program_command_line(L"C:\\r\\app.exe", built);
  EXPECT_EQ(std::wstring(built), L"\"C:\\r\\app.exe\"");
}

TEST(ChildProcessDeathTest, ACommandLineThatDoesNotFitEndsTheRunSilently) {
  auto line = override_win(win.GetCommandLineW, given_command_line);
  static std::wstring long_line;
  long_line = L"x " + std::wstring(command_line_capacity - 10, L'a');
  given_line = long_line.c_str();
  static wchar_t built[command_line_capacity];
  EXPECT_EXIT(build_program_command_line(L"C:\\run\\app.exe", built), ::testing::ExitedWithCode(3), "^$");
}

TEST(ChildProcess, OnlyTheLoadersTwoStatusesMeanTheProgramNeverRan) {
  EXPECT_TRUE(program_load_failed(0xC0000135));
  EXPECT_TRUE(program_load_failed(0xC0000139));
  for (const std::uint32_t status : {0u, 1u, 2u, 0xC0000005u, 0xC000013Au, 0xC0000136u, 0xFFFFFFFFu})
    EXPECT_FALSE(program_load_failed(status)) << status;
}

// Without a program to read (it is not there), the diagnosis cannot tell: the message names
// the program and the loader's reason.
TEST(ChildProcessDeathTest, AProgramThatNeverRanIsNamedWithTheLoadersReason) {
  static load_diagnosis diagnosis;
  const wchar_t* program = L"C:\\run\\app.exe";
  diagnose_program_start(0xC0000135, program, L"C:\\run", diagnosis);
  EXPECT_EQ(diagnosis.piece_count, 0u);
  EXPECT_EXIT(check_program_started(0xC0000135, program, diagnosis), ::testing::ExitedWithCode(2),
              "^Error, couldn't start program 'C:\\\\run\\\\app\\.exe'\\. \\(\\[Error 126\\] .*\\)\n$");
  diagnose_program_start(0xC0000139, program, L"C:\\run", diagnosis);
  EXPECT_EXIT(check_program_started(0xC0000139, program, diagnosis), ::testing::ExitedWithCode(2),
              "\\[Error 127\\]");
  diagnose_program_start(0xC0000005, program, L"C:\\run", diagnosis);
  check_program_started(0xC0000005, program, diagnosis);
}

}  // namespace
