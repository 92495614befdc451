// The child's command line: exact texts for the worked examples, and every argument given back
// unchanged by the platform's own splitter (CommandLineToArgvW).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parent/command_line.h"
#include "process_runner.h"
#include "win_override.h"

namespace {

// Builds a line from one argument alone, so the result shows exactly how append_argument quotes
// it. The buffer is static, so each call overwrites it; the returned string is a copy.
std::wstring appended_text(const std::wstring& argument) {
  static wchar_t text[command_line_capacity];
  command_line_builder line = start_command_line(text, command_line_capacity);
  append_argument(line, argument.c_str());
  return text;
}

// Splits with the real CommandLineToArgvW from real_windows_api, so a call-table override has no
// effect on the check. The strings are copied into the vector before LocalFree releases the array
// that holds them.
std::vector<std::wstring> split(const std::wstring& line) {
  int count = 0;
  wchar_t** parts = real_windows_api.CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> arguments(parts, parts + count);
  LocalFree(parts);
  return arguments;
}

// Appends every argument, in order, to one line in a static buffer, as appended_text does for one.
std::wstring joined(const std::vector<std::wstring>& arguments) {
  static wchar_t text[command_line_capacity];
  command_line_builder line = start_command_line(text, command_line_capacity);
  for (const auto& argument : arguments) append_argument(line, argument.c_str());
  return text;
}

struct quoting_case {
  std::wstring argument;
  std::wstring appended;
};

}  // namespace

// Backslashes are doubled only where a quote follows them. For example, in "C:\Program Files\" the
// last backslash comes before the closing quote, so it is doubled, while the one in "a\b c" stays
// single.
TEST(ChildCommandLine, QuotesEachArgumentExactly) {
  const quoting_case cases[] = {
      {L"hello", L"hello"},
      {L"hello world", L"\"hello world\""},
      {L"", L"\"\""},  // written as "" so that the child still receives the empty argument
      {L"a\"b", L"\"a\\\"b\""},
      {L"a\\b", L"a\\b"},
      {L"a\\b c", L"\"a\\b c\""},
      {L"end\\\\", L"end\\\\"},
      {L"C:\\Program Files\\", L"\"C:\\Program Files\\\\\""},
      {L"a\\\\ b", L"\"a\\\\ b\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"\"", L"\"\\\"\""},
      {L"x\\\\\"", L"\"x\\\\\\\\\\\"\""},
      {L"\\\\server\\share dir", L"\"\\\\server\\share dir\""},
      {L"a\tb", L"\"a\tb\""},
      {L"a\nb", L"\"a\nb\""},
      {L"a\vb", L"\"a\vb\""},
      {L"a\rb", L"a\rb"},  // a carriage return alone does not force quotes
  };
  for (const auto& c : cases) EXPECT_EQ(appended_text(c.argument), c.appended) << narrow(c.argument);
}

TEST(ChildCommandLine, SystemSplitGivesEveryArgumentBack) {
  const std::vector<std::wstring> arguments = {
      L"C:\\Program Files\\App\\app.exe",
      L"plain",
      L"two words",
      L"",
      L"tab\there",
      L"line\nfeed",
      L"carriage\rreturn",
      L"vertical\vtab",
      L"trailing\\",
      L"trailing with space\\\\",
      L"\"quoted\"",
      L"a\\\"b",
      L"x\\\\\"",
      L"\\\\server\\share dir",
      L"\x00e9t\x00e9 \x65e5\x672c \xd83d\xde00",
      L"",
  };
  // The whole list must split back unchanged, including the empty argument at the end of the line.
  // The loop then checks each argument again on its own, after a plain argument 0, so a failure
  // points to that one argument.
  EXPECT_EQ(split(joined(arguments)), arguments);
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::vector<std::wstring> pair = {L"C:\\app.exe", arguments[i]};
    EXPECT_EQ(split(joined(pair)), pair) << "argument " << i;
  }
}

namespace {

const wchar_t* process_command_line = L"";
// The const_cast only fits the literal to the LPWSTR type that GetCommandLineW returns.
LPWSTR WINAPI fake_command_line() { return const_cast<LPWSTR>(process_command_line); }

struct whole_line_case {
  const wchar_t* module_path;
  const wchar_t* typed;
  const wchar_t* expected;
};

}  // namespace

// Argument 0 is always the module path, whatever the user typed in its place.
TEST(ChildCommandLine, BuildsTheWholeLineFromTheProcessCommandLine) {
  // Whatever was typed as argument 0 is replaced: a short-name path becomes the module path. That
  // path is quoted only when it contains a space, and empty arguments are kept as "".
  const whole_line_case cases[] = {
      {L"C:\\Apps\\app.exe", L"app \"a b\" c", L"C:\\Apps\\app.exe \"a b\" c"},
      {L"C:\\Program Files\\App\\app.exe", L"app \"a b\" c", L"\"C:\\Program Files\\App\\app.exe\" \"a b\" c"},
      {L"C:\\Apps\\app.exe", L"app one \"\" two", L"C:\\Apps\\app.exe one \"\" two"},
      {L"C:\\Apps\\app.exe", L"app last \"\"", L"C:\\Apps\\app.exe last \"\""},
      {L"C:\\Apps\\app.exe", L"..\\APPS\\APP~1.EXE", L"C:\\Apps\\app.exe"},
      {L"C:\\Program Files\\App\\app.exe", L"app", L"\"C:\\Program Files\\App\\app.exe\""},
  };
  // The override lasts until the end of the test, so build_child_command_line reads each typed
  // line through win.GetCommandLineW.
  auto o = override_win(win.GetCommandLineW, fake_command_line);
  static wchar_t line[command_line_capacity];
  for (const auto& c : cases) {
    process_command_line = c.typed;
    build_child_command_line(c.module_path, line);
    EXPECT_EQ(std::wstring(line), c.expected) << narrow(c.typed);
  }
}

TEST(ChildCommandLineDeathTest, LineOf32767UnitsFitsOneMoreEndsSilently) {
  static wchar_t text[command_line_capacity];
  // The buffer holds 32768 units, so the terminator fits at index 32767.
  command_line_builder line = start_command_line(text, command_line_capacity);
  append_argument(line, std::wstring(32765, L'a').c_str());
  append_argument(line, L"b");  // a space and one unit: 32767 in all
  EXPECT_EQ(line.used, 32767u);
  EXPECT_EQ(text[32767], L'\0');
  // An empty argument adds a space and two quotes. That goes past 32767 units, so the process ends
  // with status 3.
  EXPECT_EXIT(append_argument(line, L""), ::testing::ExitedWithCode(3), "");
}

// The child's executable is never started by a cut path: a module name that fills its buffer
// ends the run silently, and one of 4094 units (the longest that leaves a unit free) is kept.
TEST(ChildExecutablePathDeathTest, CutModuleNameEndsSilentlyAndTheLongestWholeOneIsKept) {
  static std::size_t reported_length;
  // The fake is a captureless lambda turned into a function pointer by unary plus, so its length
  // has to live in a static. It fills the whole buffer with 'x' and writes a terminator only when
  // the length is below the buffer size, as a cut result would look.
  const auto reported = [](std::size_t length) {
    reported_length = length;
    win.GetModuleFileNameW = +[](HMODULE, LPWSTR path, DWORD size) -> DWORD {
      std::wmemset(path, L'x', size);
      if (reported_length < size) path[reported_length] = L'\0';
      return static_cast<DWORD>(reported_length);
    };
    static wchar_t executable[path_capacity];
    read_child_executable_path(executable);
    std::fprintf(stderr, "%zu", std::wcslen(executable));
    std::exit(0);
  };
  // A length equal to the capacity, one less (no free unit left), or zero all end with status 3
  // and empty standard error.
  EXPECT_EXIT(reported(path_capacity), ::testing::ExitedWithCode(3), "^$");
  EXPECT_EXIT(reported(path_capacity - 1), ::testing::ExitedWithCode(3), "^$");
  EXPECT_EXIT(reported(0), ::testing::ExitedWithCode(3), "^$");
  // The length path_capacity - 2 is kept whole. The reported length of 4094 fixes path_capacity at
  // 4096.
  EXPECT_EXIT(reported(path_capacity - 2), ::testing::ExitedWithCode(0), "^4094$");
}
