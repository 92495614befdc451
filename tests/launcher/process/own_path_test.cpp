// The launcher's own path: the plain and resolved forms, the final path with its prefixes
// stripped, and the directory part in short form; against the call table and against Wine.
#include "process/own_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "process_runner.h"
#include "win_override.h"
#include "zobrin_variables.h"

namespace {

// Reads the test program's path straight from the system rather than through the call table `win`,
// so it stays a true reference while a test overrides win.GetModuleFileNameW.
std::wstring module_file_name() {
  wchar_t path[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  return path;
}

// With no backslash, rfind gives npos: directory_of then returns the whole path and name_of (npos
// + 1 wraps to 0) also returns the whole path; for "C:\\d\\a.exe" they give "C:\\d" and "a.exe".
std::wstring directory_of(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }
std::wstring name_of(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

// An empty string stands for a failed lookup, so an expected value built from it would not match a
// real short form.
std::wstring short_form(const std::wstring& path) {
  wchar_t shorter[MAX_PATH * 4];
  const DWORD length = GetShortPathNameW(path.c_str(), shorter, MAX_PATH * 4);
  return length == 0 ? std::wstring() : std::wstring(shorter);
}

// A buffer of `capacity` units holding `text`; the rest is filled with a mark, not NULs.
std::vector<wchar_t> path_buffer(const std::wstring& text, std::size_t capacity) {
  // The '#' marks mean that anything reading past the copied NUL meets text rather than an early
  // end; the caller must give a capacity of at least text.size() + 1, since the NUL is copied too.
  std::vector<wchar_t> buffer(capacity, L'#');
  std::wmemcpy(buffer.data(), text.c_str(), text.size() + 1);
  return buffer;
}

// The same pointer comes back on repeated calls, and computing the resolved form does not
// overwrite the plain one, which is why the plain text is compared again after both are read.
TEST(OwnPath, FormsAreComputedOnceAndKeptApart) {
  const std::wstring module = module_file_name();
  const wchar_t* plain = get_own_path(false);
  EXPECT_EQ(std::wstring(plain), module);
  const wchar_t* resolved = get_own_path(true);
  // The build tree has no links, so only the directory part changes: it becomes short.
  EXPECT_EQ(std::wstring(resolved), short_form(directory_of(module)) + L"\\" + name_of(module));
  EXPECT_EQ(get_own_path(false), plain);
  EXPECT_EQ(get_own_path(true), resolved);
  EXPECT_EQ(std::wstring(plain), module);
  EXPECT_EQ(std::wstring(resolved), short_form(directory_of(module)) + L"\\" + name_of(module));
}

// The plain form is cached for the process's life, so these run in a fresh process each.
TEST(OwnPath, EmptyModuleNameIsAskedForAgain) {
  // EXPECT_EXIT runs the block in a child process, so the cached plain form of other tests cannot
  // leak in and this test's results do not leak out.
  EXPECT_EXIT(
      {
        std::string seen;
        {
          const auto failing = override_win(win.GetModuleFileNameW, +[](HMODULE, LPWSTR path, DWORD) -> DWORD {
            // An empty name with 0 gives "" for both forms; a later call after the override ends
            // returns the real name, so the empty result was not cached.
            path[0] = L'\0';
            return 0;
          });
          seen += "[" + narrow(get_own_path(false)) + "][" + narrow(get_own_path(true)) + "]";
        }
        seen += get_own_path(false) == module_file_name() ? " then real" : " then stale";
        std::fputs(seen.c_str(), stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), stderr_is("[][] then real"));
}

// A module name that fills its buffer, or comes with the insufficient-buffer error, is cut:
// the run ends silently rather than use it, for either form of the own path and for the child's
// executable path.
enum class module_report { capacity_without_nul, capacity_less_one, short_with_error };

// The override is a captureless function pointer (unary +), so the chosen case travels in the
// static `current`. The buffer is filled with 'x' first, so no NUL exists unless a case writes
// one: the full size with no NUL, size - 1 with a NUL in the last unit, or 10 units with
// ERROR_INSUFFICIENT_BUFFER.
void report_module_name(module_report how) {
  static module_report current;
  current = how;
  win.GetModuleFileNameW = +[](HMODULE, LPWSTR path, DWORD size) -> DWORD {
    std::wmemset(path, L'x', size);
    switch (current) {
      case module_report::capacity_without_nul: return size;
      case module_report::capacity_less_one: path[size - 1] = L'\0'; return size - 1;
      case module_report::short_with_error: break;
    }
    path[10] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 10;
  };
}

TEST(OwnPath, CutModuleNameEndsSilently) {
  for (const module_report how :
       {module_report::capacity_without_nul, module_report::capacity_less_one, module_report::short_with_error}) {
    // The comma operator installs the override and then asks for the path, both inside the macro.
    EXPECT_SILENT_END((report_module_name(how), get_own_path(false))) << static_cast<int>(how);
    EXPECT_SILENT_END((report_module_name(how), get_own_path(true))) << static_cast<int>(how);
  }
}

// By these rows a name is whole only when its length is above 0, at most capacity - 2, and the
// error is not ERROR_INSUFFICIENT_BUFFER: 2046 in 2048 is whole, 2047 (2048 with its NUL) is cut,
// and an unrelated error is ignored.
TEST(ModuleName, JudgedByLengthCapacityAndError) {
  struct judge_case {
    std::uint32_t length;
    std::size_t capacity;
    std::uint32_t error;
    module_name_result expected;
  };
  const judge_case cases[] = {
      {0, 2048, ERROR_SUCCESS, module_name_result::missing},
      {0, 2048, ERROR_INSUFFICIENT_BUFFER, module_name_result::missing},
      {1, 2048, ERROR_SUCCESS, module_name_result::whole},
      {2046, 2048, ERROR_SUCCESS, module_name_result::whole},
      {2047, 2048, ERROR_SUCCESS, module_name_result::truncated},  // fills the buffer with its NUL
      {2048, 2048, ERROR_SUCCESS, module_name_result::truncated},
      {2048, 2048, ERROR_INSUFFICIENT_BUFFER, module_name_result::truncated},
      {12, 2048, ERROR_INSUFFICIENT_BUFFER, module_name_result::truncated},
      {12, 2048, ERROR_FILE_NOT_FOUND, module_name_result::whole},  // a stale error of another call
      {4095, 4097, ERROR_SUCCESS, module_name_result::whole},
      {4096, 4097, ERROR_SUCCESS, module_name_result::truncated},
  };
  for (const judge_case& c : cases)
    EXPECT_EQ(judge_module_name(c.length, c.capacity, c.error), c.expected)
        << c.length << " in " << c.capacity << ", error " << c.error;
}

// resolve_final_path against a fake GetFinalPathNameByHandleW that reports a chosen path.
struct final_path_case {
  const char* label;
  std::wstring input;
  bool openable;
  bool function_present;
  // nullptr makes the fake return 0.
  const wchar_t* final_path;  // what the function reports; nullptr: it fails
  // The size in units of the buffer that resolve_final_path is given, which is also what the fake
  // must see as its capacity.
  std::size_t capacity;
  std::wstring expected;
};

void PrintTo(const final_path_case& c, std::ostream* os) { *os << c.label; }

struct final_path_calls {
  int module_lookups = 0;
  int function_lookups = 0;
  int function_calls = 0;
  std::size_t capacity_seen = 0;
  // Starts at 0xFFFF so a call that passes 0 can be told apart from no call.
  DWORD flags_seen = 0xFFFF;
  bool open_parameters_right = true;
};

// Globals, because the fakes are captureless function pointers and can reach the case and counters
// no other way.
const final_path_case* current_case = nullptr;
final_path_calls calls;

// It follows the system function's size rules: a buffer that is too small gets the needed size
// including the NUL, with nothing copied, and success returns the length without it. For example,
// 2047 units in 2048 are copied and 2047 is returned, while 2048 units in 2048 return 2049.
DWORD WINAPI fake_final_path(HANDLE, LPWSTR path, DWORD capacity, DWORD flags) {
  ++calls.function_calls;
  calls.capacity_seen = capacity;
  calls.flags_seen = flags;
  if (current_case->final_path == nullptr) return 0;
  const DWORD length = static_cast<DWORD>(std::wcslen(current_case->final_path));
  if (capacity < length + 1) return length + 1;
  std::wmemcpy(path, current_case->final_path, length + 1);
  return length;
}

// The overrides are members, so each test gets them for its own lifetime; SetUp points the fakes
// at the current case and zeroes the counters.
class FinalPath : public ::testing::TestWithParam<final_path_case> {
 protected:
  void SetUp() override {
    current_case = &GetParam();
    calls = final_path_calls();
  }

  // The result is read up to the first NUL, so text left past it in the buffer is not seen.
  std::wstring resolve() {
    std::vector<wchar_t> buffer = path_buffer(GetParam().input, GetParam().capacity);
    resolve_final_path(buffer.data(), buffer.size());
    return buffer.data();
  }

  // Any path "opens" as this test program's own file, unless the case says it cannot be opened.
  scoped_win_override<decltype(win.CreateFileW)> open_ = override_win(
      win.CreateFileW,
      +[](LPCWSTR, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD attributes,
          HANDLE templ) -> HANDLE {
        // Share mode 7 is read, write and delete together; access 0 opens the file without reading
        // or writing it.
        calls.open_parameters_right = access == 0 && share == 7 && security == nullptr && disposition == OPEN_EXISTING &&
                                      attributes == FILE_ATTRIBUTE_NORMAL && templ == nullptr;
        if (!current_case->openable) return INVALID_HANDLE_VALUE;
        // A real handle to this program's file is returned, since the fake final-path function
        // ignores which file it is given.
        return CreateFileW(module_file_name().c_str(), 0, 7, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      });
  scoped_win_override<decltype(win.GetModuleHandleA)> module_ =
      override_win(win.GetModuleHandleA, +[](LPCSTR name) -> HMODULE {
        // Only the exact spelling "Kernel32.dll" is counted.
        if (std::strcmp(name, "Kernel32.dll") == 0) ++calls.module_lookups;
        return real_windows_api.GetModuleHandleA(name);
      });
  scoped_win_override<decltype(win.GetProcAddress)> lookup_ =
      override_win(win.GetProcAddress, +[](HMODULE module, LPCSTR name) -> FARPROC {
        // Any lookup other than GetFinalPathNameByHandleW in kernel32 fails.
        if (module != real_windows_api.GetModuleHandleA("kernel32.dll") ||
            std::strcmp(name, "GetFinalPathNameByHandleW") != 0)
          return nullptr;
        ++calls.function_lookups;
        return current_case->function_present ? reinterpret_cast<FARPROC>(fake_final_path) : nullptr;
      });
};

TEST_P(FinalPath, RewritesThePathAsTheCaseSays) {
  EXPECT_EQ(resolve(), GetParam().expected);
  EXPECT_TRUE(calls.open_parameters_right);
  // A file that cannot be opened leads to neither lookup, so the lookup happens only after a
  // successful open.
  const int lookups = GetParam().openable ? 1 : 0;
  EXPECT_EQ(calls.module_lookups, lookups);
  EXPECT_EQ(calls.function_lookups, lookups);
  EXPECT_EQ(calls.function_calls, GetParam().openable && GetParam().function_present ? 1 : 0);
  if (calls.function_calls > 0) {
    // The whole buffer capacity is passed on, and flags 0 asks for the normalised name with a
    // drive letter.
    EXPECT_EQ(calls.capacity_seen, GetParam().capacity);
    EXPECT_EQ(calls.flags_seen, 0u);
  }
}

// The lookup is made anew on every call.
TEST_P(FinalPath, LooksTheFunctionUpOnEveryCall) {
  resolve();
  resolve();
  // Two resolves give two lookups, so the function pointer is not cached between calls.
  EXPECT_EQ(calls.function_lookups, GetParam().openable ? 2 : 0);
}

// 3 + 2044 = 2047 units; with its NUL it exactly fills a 2048-unit buffer.
const std::wstring long_final = L"C:\\" + std::wstring(2044, L'a');  // 2047 units

INSTANTIATE_TEST_SUITE_P(
    ReportedPaths, FinalPath,
    ::testing::Values(
        final_path_case{"drive prefix stripped", L"X:\\link.exe", true, true, L"\\\\?\\C:\\dir\\app.exe", 260, L"C:\\dir\\app.exe"},
        final_path_case{"UNC prefix stripped", L"M:\\app.exe", true, true, L"\\\\?\\UNC\\server\\share\\dir\\app.exe", 260,
                        L"\\\\server\\share\\dir\\app.exe"},
        final_path_case{"volume name kept", L"X:\\a.exe", true, true, L"\\\\?\\Volume{12}\\a.exe", 260, L"\\\\?\\Volume{12}\\a.exe"},
        final_path_case{"prefix and letter only", L"X:\\a.exe", true, true, L"\\\\?\\C", 260, L"\\\\?\\C"},
        final_path_case{"plain final path", L"X:\\a.exe", true, true, L"D:\\real\\a.exe", 260, L"D:\\real\\a.exe"},
        final_path_case{"function missing, drive", L"\\\\?\\C:\\dir\\app.exe", true, false, nullptr, 260, L"C:\\dir\\app.exe"},
        final_path_case{"function missing, UNC", L"\\\\?\\UNC\\srv\\sh\\a.exe", true, false, nullptr, 260, L"\\\\srv\\sh\\a.exe"},
        final_path_case{"function missing, plain", L"E:\\plain.exe", true, false, nullptr, 260, L"E:\\plain.exe"},
        final_path_case{"function fails", L"\\\\?\\C:\\in.exe", true, true, nullptr, 260, L"C:\\in.exe"},
        final_path_case{"cannot be opened", L"\\\\?\\C:\\gone.exe", false, true, L"C:\\never.exe", 260, L"\\\\?\\C:\\gone.exe"},
        final_path_case{"2047 units in 2048", L"X:\\a.exe", true, true, long_final.c_str(), 2048, long_final}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

class FinalPathBounds : public FinalPath {};

TEST_P(FinalPathBounds, EndSilently) { EXPECT_SILENT_END(resolve()); }

// 3 + 2045 = 2048 units, so the fake returns 2049 for a 2048-unit buffer. The prefixed path is 7 +
// 2041 units.
const std::wstring too_long_final = L"C:\\" + std::wstring(2045, L'a');  // 2048 units
// 2048 units as reported; stripping the prefix would make it fit, but it is checked before.
const std::wstring too_long_prefixed = L"\\\\?\\C:\\" + std::wstring(2041, L'a');

INSTANTIATE_TEST_SUITE_P(
    TooLong, FinalPathBounds,
    ::testing::Values(final_path_case{"2048 units in 2048", L"X:\\a.exe", true, true, too_long_final.c_str(), 2048, L""},
                      final_path_case{"prefixed, 2048 units", L"X:\\a.exe", true, true,
                                      too_long_prefixed.c_str(), 2048, L""}));

// An input without a NUL within its capacity ends the run before the system is handed the text,
// which it would read past the buffer's end.
TEST(FinalPathInput, WithoutNulEndsBeforeTheOpen) {
  EXPECT_SILENT_END({
    const auto open = override_win(win.CreateFileW, +[](LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                                        HANDLE) -> HANDLE {
      // Any open would write this text, and that output would keep the end from being silent.
      std::fputs("opened", stderr);
      return INVALID_HANDLE_VALUE;
    });
    std::vector<wchar_t> buffer(16, L'x');
    resolve_final_path(buffer.data(), buffer.size());
  });
}

// Wine reports final paths as "\\?\Z:\..."; the prefix goes, nothing else changes.
TEST(FinalPathInput, RealFinalPathOfThisProgram) {
  const std::wstring module = module_file_name();
  std::vector<wchar_t> prefixed = path_buffer(L"\\\\?\\" + module, 4097);
  resolve_final_path(prefixed.data(), prefixed.size());
  EXPECT_EQ(std::wstring(prefixed.data()), module);
  // A path that cannot be opened keeps its prefix, as in the "cannot be opened" case.
  std::vector<wchar_t> missing = path_buffer(L"\\\\?\\Z:\\no such dir\\x.exe", 4097);
  resolve_final_path(missing.data(), missing.size());
  EXPECT_EQ(std::wstring(missing.data()), L"\\\\?\\Z:\\no such dir\\x.exe");
}

// shorten_directory_part against a fake GetShortPathNameW that knows a few directories.
enum class second_call { answers, fails, asks_for_more };

struct shorten_case {
  const char* label;
  std::wstring input;
  std::size_t capacity;
  std::wstring asked;  // the directory part handed to the system
  std::wstring expected;
  // How the fake answers the call that comes with a buffer: success, failure, or a size that never
  // fits.
  second_call second = second_call::answers;
};

void PrintTo(const shorten_case& c, std::ostream* os) { *os << c.label; }

const shorten_case* current_shorten = nullptr;
std::vector<std::wstring> asked;

const wchar_t* known_short_form(const std::wstring& path) {
  if (path == L"C:\\Long Dir\\Sub") return L"C:\\LONGDI~1\\Sub";
  if (path == L"LongDirectory") return L"LONGDI~1";
  // A short form longer than its input, to test growth against the capacity.
  if (path == L"ab") return L"abcd";
  return nullptr;
}

// Every path asked is recorded, and an unknown one fails with 0. A call without a buffer gets the
// needed size: 5 for "ab" to "abcd".
DWORD WINAPI fake_short_path(LPCWSTR path, LPWSTR buffer, DWORD size) {
  asked.emplace_back(path);
  const wchar_t* shorter = known_short_form(path);
  if (shorter == nullptr) return 0;
  const DWORD length = static_cast<DWORD>(std::wcslen(shorter));
  if (buffer != nullptr && current_shorten->second == second_call::fails) return 0;
  // Asking for 5 units more than offered can never be met.
  if (buffer != nullptr && current_shorten->second == second_call::asks_for_more) return size + 5;
  if (buffer == nullptr || size < length + 1) return length + 1;
  std::wmemcpy(buffer, shorter, length + 1);
  return length;
}

class Shorten : public ::testing::TestWithParam<shorten_case> {
 protected:
  void SetUp() override {
    current_shorten = &GetParam();
    asked.clear();
  }
  std::wstring run() {
    std::vector<wchar_t> buffer = path_buffer(GetParam().input, GetParam().capacity);
    shorten_directory_part(buffer.data(), buffer.size());
    return buffer.data();
  }
  scoped_win_override<decltype(win.GetShortPathNameW)> short_ = override_win(win.GetShortPathNameW, fake_short_path);
};

TEST_P(Shorten, RewritesOnlyTheDirectoryPart) {
  EXPECT_EQ(run(), GetParam().expected);
  ASSERT_FALSE(asked.empty());
  // The first call names only the directory part: the text before the last backslash, or the whole
  // path when it has none.
  EXPECT_EQ(asked.front(), GetParam().asked);
}

// "result fills capacity": "abcd\\c" is 6 units, and 7 with its NUL. "backslash first" asks for an
// empty directory, which fails, so the path stays unchanged.
INSTANTIATE_TEST_SUITE_P(
    Paths, Shorten,
    ::testing::Values(
        shorten_case{"long directory", L"C:\\Long Dir\\Sub\\file name.exe", 64, L"C:\\Long Dir\\Sub", L"C:\\LONGDI~1\\Sub\\file name.exe"},
        shorten_case{"empty file name", L"C:\\Long Dir\\Sub\\", 64, L"C:\\Long Dir\\Sub", L"C:\\LONGDI~1\\Sub\\"},
        shorten_case{"no backslash: whole path", L"LongDirectory", 64, L"LongDirectory", L"LONGDI~1"},
        shorten_case{"empty path", L"", 64, L"", L""},
        shorten_case{"backslash first", L"\\name", 64, L"", L"\\name"},
        shorten_case{"unknown directory", L"C:\\Missing\\x.exe", 64, L"C:\\Missing", L"C:\\Missing\\x.exe"},
        shorten_case{"second call fails", L"C:\\Long Dir\\Sub\\f", 64, L"C:\\Long Dir\\Sub", L"C:\\Long Dir\\Sub\\f",
                     second_call::fails},
        shorten_case{"result fills capacity", L"ab\\c", 7, L"ab", L"abcd\\c"}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

class ShortenBounds : public Shorten {};

TEST_P(ShortenBounds, EndSilently) { EXPECT_SILENT_END(run()); }

// "ab" becomes "abcd", and with its NUL that is 5 units, more than 4; "abcd\\c" with its NUL is 7
// units, more than 6.
INSTANTIATE_TEST_SUITE_P(
    Overflows, ShortenBounds,
    ::testing::Values(shorten_case{"second call asks for more", L"C:\\Long Dir\\Sub\\f", 64, L"", L"", second_call::asks_for_more},
                      shorten_case{"short directory does not fit", L"ab", 4, L"", L""},
                      shorten_case{"file name does not fit after it", L"ab\\c", 6, L"", L""}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

// Wine gives long directory names hashed 8.3 names; the file name stays long.
TEST(ShortenReal, LongDirectoryGetsItsShortName) {
  // The tree is removed before the checks, so a failed expectation does not leave it behind.
  const std::wstring scratch = make_scratch_directory(L"shorten");
  const std::wstring directory = scratch + L"\\a directory with a long name";
  ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr));
  const std::wstring short_directory = short_form(directory);
  const std::wstring short_name = name_of(short_directory);
  std::vector<wchar_t> path = path_buffer(directory + L"\\A File With A Long Name.exe", 4097);
  shorten_directory_part(path.data(), path.size());
  remove_tree(scratch);
  EXPECT_NE(short_name.find(L'~'), std::wstring::npos) << narrow(short_directory);
  // An 8.3 name is at most 8 + 1 + 3 = 12 units.
  EXPECT_LE(short_name.size(), 12u);
  EXPECT_EQ(std::wstring(path.data()), short_directory + L"\\A File With A Long Name.exe");
}

TEST(ShortenReal, MissingDirectoryStaysAsItIs) {
  // The real GetShortPathNameW fails for a directory that does not exist, and the path is left as
  // it was.
  std::vector<wchar_t> path = path_buffer(L"C:\\no such directory here\\app file.exe", 4097);
  shorten_directory_part(path.data(), path.size());
  EXPECT_EQ(std::wstring(path.data()), L"C:\\no such directory here\\app file.exe");
}

}  // namespace
