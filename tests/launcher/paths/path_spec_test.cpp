// expand_path_spec against a fixed world: the temporary directory, the user folders, the
// process id, argument zero and the ZOBRIN_ variables are chosen per case through the call
// table and the environment, so that every expected output is exact.
#include "paths/path_spec.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "process_runner.h"
#include "test_build_config.h"
#include "win_override.h"
#include "zobrin_variables.h"

namespace {

// What the system and the environment report during one case.
struct world {
  // Ends in a backslash as GetTempPathW reports it; "temp fills room exactly" expects "C:\Tmp"
  // from capacity 8 while 7 fails, so the path must fit with its backslash and terminator even
  // though the output drops the backslash.
  const wchar_t* temp = L"C:\\Tmp\\";  // nullptr: GetTempPathW fails
  const wchar_t* home = L"C:\\Users\\me";
  // The trailing backslash here is what "cache trimmed" expects to be dropped.
  const wchar_t* cache = L"C:\\Users\\me\\AppData\\Local\\";
  // Returned for both folders before any value is looked at, so one setting fails {HOME} and
  // {CACHE_DIR} alike.
  HRESULT folder_result = S_OK;
  // Passed as the context's second member in `expand`.
  const wchar_t* argv0 = L"C:\\A\\B.EXE";  // nullptr: a missing element 0
  // Exported in SetUp under the ZOBRIN_ONEFILE_ names; a null value given to
  // SetEnvironmentVariableW deletes the variable.
  const wchar_t* parent = nullptr;          // the ZOBRIN_ variables; nullptr: not set
  const wchar_t* random = nullptr;
  const wchar_t* time_us = nullptr;
  const wchar_t* start = nullptr;
};

// The defaults above, unchanged.
world standard_world() { return {}; }

// Copies the defaults and changes one field through a pointer to member; with(&world::home, L"")
// is the standard world with an empty home.
world with(const wchar_t* world::*field, const wchar_t* value) {
  world changed;
  changed.*field = value;
  return changed;
}

// The standard world whose folder lookups all return `result`, S_FALSE included.
world folders_fail(HRESULT result) {
  world changed;
  changed.folder_result = result;
  return changed;
}

// "capacity 10, value to 9th" depends on this: "12345" plus "4242" is 9 units, leaving exactly one
// for the terminator.
constexpr DWORD fake_process_id = 4242;

// Global because the fakes are plain function pointers with no context; SetUp sets it before any
// expansion runs.
world current;                       // read by the fakes below
std::vector<std::wstring> exported;  // names passed to SetEnvironmentVariableW

// Follows the GetTempPathW contract: on success it returns the length without the terminator; when
// the buffer is too small it returns the size needed with it. The default "C:\Tmp\" is 7 units, so
// size 8 copies and returns 7, while size 7 returns 8.
DWORD WINAPI fake_temp_path(DWORD size, LPWSTR buffer) {
  if (current.temp == nullptr) return 0;
  const DWORD length = static_cast<DWORD>(std::wcslen(current.temp));
  if (size < length + 1) {
    // Leave something behind, as a system may: none of it may reach the output.
    if (size > 0) {
      std::wmemset(buffer, L'Z', size - 1);
      buffer[size - 1] = L'\0';
    }
    return length + 1;
  }
  // Copies the terminator too.
  std::wmemcpy(buffer, current.temp, length + 1);
  return length;
}

// Any call with a window, a token or flags other than SHGFP_TYPE_CURRENT gets E_INVALIDARG, so a
// different call shape fails the case.
HRESULT WINAPI fake_folder_path(HWND window, int folder, HANDLE token, DWORD flags, LPWSTR path) {
  if (window != nullptr || token != nullptr || flags != SHGFP_TYPE_CURRENT) return E_INVALIDARG;
  if (current.folder_result != S_OK) return current.folder_result;
  // Only the profile and local application data folders are known; any other folder is rejected.
  const wchar_t* value = folder == CSIDL_PROFILE ? current.home : folder == CSIDL_LOCAL_APPDATA ? current.cache : nullptr;
  if (value == nullptr) return E_INVALIDARG;
  std::wcscpy(path, value);
  return S_OK;
}

// Records each name, then forwards to real_windows_api so the variable is still set.
BOOL WINAPI recording_set_variable(LPCWSTR name, LPCWSTR value) {
  exported.emplace_back(name);
  return real_windows_api.SetEnvironmentVariableW(name, value);
}

// `capacity` is the buffer size in wchar_t units, terminator included; `output` is compared with
// the buffer read up to its first null unit.
struct spec_case {
  const char* label;
  std::wstring spec;
  std::size_t capacity;
  bool expanded;
  std::wstring output;
  world setting;
};

// Gives failure messages the case's label; the test names use the index instead.
void PrintTo(const spec_case& c, std::ostream* os) { *os << c.label; }

class PathSpecExpansion : public ::testing::TestWithParam<spec_case> {
 protected:
  // `current` is set first so the fakes see this case's world; `exported` is cleared only after
  // the variables are written, so only names set during the expansion count.
  void SetUp() override {
    current = GetParam().setting;
    clear_zobrin_variables();
    SetEnvironmentVariableW(L"ZOBRIN_ONEFILE_PARENT", current.parent);
    SetEnvironmentVariableW(L"ZOBRIN_ONEFILE_RANDOM", current.random);
    SetEnvironmentVariableW(L"ZOBRIN_ONEFILE_TIME_US", current.time_us);
    SetEnvironmentVariableW(L"ZOBRIN_ONEFILE_START", current.start);
    exported.clear();
  }
  void TearDown() override { clear_zobrin_variables(); }

  // Runs the case's expansion into a buffer of exactly the case's capacity.
  bool expand(std::wstring& output) {
    // Prefilled with '#' so any unit the expansion leaves unwritten before the first null unit
    // shows in `output`.
    std::vector<wchar_t> buffer(GetParam().capacity, L'#');
    const bool expanded =
        expand_path_spec(buffer.data(), GetParam().spec.c_str(), buffer.size(), {&standard_build_config(), current.argv0});
    output = buffer.data();
    return expanded;
  }

  // Members, so each override is installed when the fixture is built, before SetUp, and removed
  // when it is destroyed, after TearDown.
  scoped_win_override<decltype(win.GetTempPathW)> temp_ = override_win(win.GetTempPathW, fake_temp_path);
  scoped_win_override<decltype(win.SHGetFolderPathW)> folders_ = override_win(win.SHGetFolderPathW, fake_folder_path);
  scoped_win_override<decltype(win.GetCurrentProcessId)> pid_ =
      override_win(win.GetCurrentProcessId, +[]() -> DWORD { return fake_process_id; });
  scoped_win_override<decltype(win.SetEnvironmentVariableW)> set_ =
      override_win(win.SetEnvironmentVariableW, recording_set_variable);

};

// The same fixture split by outcome: cases that return and cases that end the process.
class Expanding : public PathSpecExpansion {};
class Ending : public PathSpecExpansion {};

// Every value in these cases is given, none is generated: nothing may be exported.
TEST_P(Expanding, GivesTheResultAndOutputOfTheCase) {
  std::wstring output;
  EXPECT_EQ(expand(output), GetParam().expanded);
  EXPECT_EQ(output, GetParam().output);
  // The message is only built when the expectation fails, that is when `exported` is non-empty, so
  // front() always has an element.
  EXPECT_TRUE(exported.empty()) << narrow(exported.front());
}

// Only `spec`, `capacity` and `setting` matter here; `expanded` and `output` are not read.
TEST_P(Ending, EndsTheProcessSilently) {
  std::wstring output;
  EXPECT_SILENT_END(expand(output));
}

// Far longer than any keyword; "overlong group" expects the expansion to fail with only "ab"
// written.
const std::wstring long_group(2000, L'x');

// Named by index because gtest parameter names may hold only letters, digits and underscores, and
// the labels have spaces.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Expanding,
    ::testing::Values(
        spec_case{"empty spec", L"", 16, true, L"", standard_world()},
        spec_case{"literals only", L"C:\\plain dir\\x.y", 64, true, L"C:\\plain dir\\x.y", standard_world()},
        spec_case{"capacity 1, empty spec", L"", 1, true, L"", standard_world()},
        spec_case{"capacity 1, one literal", L"a", 1, false, L"", standard_world()},
        spec_case{"upper case", L"{TEMP}\\x", 64, true, L"C:\\Tmp\\x", standard_world()},
        spec_case{"lower case", L"{temp}\\x", 64, true, L"C:\\Tmp\\x", standard_world()},
        spec_case{"mixed case", L"{Temp}\\x", 64, true, L"C:\\Tmp\\x", standard_world()},
        spec_case{"blank in group", L"a{TEMP }", 64, false, L"a", standard_world()},
        spec_case{"empty group", L"a{}", 64, false, L"a", standard_world()},
        spec_case{"unknown keyword", L"abc{NOSUCH}def", 64, false, L"abc", standard_world()},
        spec_case{"unfinished group", L"abc{TEMP", 64, false, L"abc", standard_world()},
        spec_case{"brace inside a group", L"{X{PID}", 64, false, L"", standard_world()},
        spec_case{"closing brace outside", L"a}b", 64, false, L"a", standard_world()},
        spec_case{"overlong group", L"ab{" + long_group + L"}", 64, false, L"ab", standard_world()},
        spec_case{"home", L"{HOME}\\x", 64, true, L"C:\\Users\\me\\x", standard_world()},
        spec_case{"home, two trailing", L"{HOME}\\x", 64, true, L"C:\\Users\\me\\x", with(&world::home, L"C:\\Users\\me\\\\")},
        spec_case{"cache trimmed", L"{CACHE_DIR}\\x", 64, true, L"C:\\Users\\me\\AppData\\Local\\x", standard_world()},
        spec_case{"empty home trims before", L"a\\\\{HOME}b", 64, true, L"ab", with(&world::home, L"")},
        spec_case{"empty cache trims before", L"a\\{CACHE_DIR}", 64, true, L"a", with(&world::cache, L"")},
        // No temporary directory, or one that does not fit, cannot be expanded: inserting
        // nothing would make the target a directory in the root of the current drive.
        spec_case{"temp fails", L"x\\{TEMP}\\y", 64, false, L"x\\", with(&world::temp, nullptr)},
        spec_case{"temp fails, first group", L"{TEMP}\\onefile", 64, false, L"", with(&world::temp, nullptr)},
        spec_case{"temp too big for room", L"x\\{TEMP}", 8, false, L"x\\", standard_world()},
        spec_case{"temp one unit too big", L"{TEMP}", 7, false, L"", standard_world()},
        spec_case{"temp fills room exactly", L"{TEMP}", 8, true, L"C:\\Tmp", standard_world()},
        spec_case{"trims to the start", L"\\\\{HOME}", 64, true, L"", with(&world::home, L"")},
        spec_case{"program", L"{PROGRAM}", 64, true, L"C:\\A\\B.EXE", standard_world()},
        spec_case{"program base, .EXE", L"{PROGRAM_BASE}", 64, true, L"C:\\A\\B", standard_world()},
        spec_case{"program dir", L"{PROGRAM_DIR}", 64, true, L"C:\\A", standard_world()},
        spec_case{"program base, B.exe", L"{PROGRAM_BASE}", 64, true, L"B", with(&world::argv0, L"B.exe")},
        spec_case{"program dir, no backslash", L"{PROGRAM_DIR}", 64, true, L"B.exe", with(&world::argv0, L"B.exe")},
        spec_case{"program dir, root only", L"<{PROGRAM_DIR}>", 64, true, L"<>", with(&world::argv0, L"\\B.exe")},
        spec_case{"program base, .com", L"{PROGRAM_BASE}", 64, true, L"C:\\A\\B.com", with(&world::argv0, L"C:\\A\\B.com")},
        spec_case{"program base, value only", L"x.exe{PROGRAM_BASE}", 64, true, L"x.exeB", with(&world::argv0, L"B")},
        spec_case{"program dir, value only", L"a\\b{PROGRAM_DIR}", 64, true, L"a\\bB.exe", with(&world::argv0, L"B.exe")},
        spec_case{"pid, leading zeros kept", L"{PID}", 64, true, L"0042", with(&world::parent, L"0042")},
        spec_case{"pid, empty is absent", L"{PID}", 64, true, L"4242", with(&world::parent, L"")},
        spec_case{"random present", L"r_{RANDOM}", 64, true, L"r_a\\b\\c", with(&world::random, L"a\\b\\c")},
        spec_case{"time_us present", L"{TIME_US}", 64, true, L"12", with(&world::time_us, L"12")},
        spec_case{"time present", L"{time}", 64, true, L"x y", with(&world::start, L"x y")},
        spec_case{"build texts",
                  L"{COMPANY}|{PRODUCT}|{VERSION}|{FILE_VERSION}|{PRODUCT_VERSION}", 128, true,
                  L"Zobrin Test Company|Zobrin Test Product|3.1.4.1|3.1.4.2|3.1.4.3", standard_world()},
        spec_case{"build texts, lower case", L"{company}", 64, true, L"Zobrin Test Company", standard_world()},
        spec_case{"capacity 10, 9 literals", L"123456789", 10, true, L"123456789", standard_world()},
        spec_case{"capacity 10, 10 literals", L"1234567890", 10, false, L"", standard_world()},
        spec_case{"capacity 10, value to 9th", L"12345{PID}", 10, true, L"123454242", standard_world()},
        spec_case{"home fails", L"a{HOME}b", 64, false, L"a", folders_fail(E_FAIL)},
        spec_case{"home missing (S_FALSE)", L"a{HOME}b", 64, false, L"a", folders_fail(S_FALSE)},
        spec_case{"cache fails", L"a{CACHE_DIR}b", 64, false, L"a", folders_fail(E_FAIL)}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

// Each case overflows its room or has an unusable value: "home too long" needs "ab" plus 11 units
// of home plus a terminator, 14 units, in 12, and "build text too long" has a 19-unit company text
// with no room left for its terminator.
INSTANTIATE_TEST_SUITE_P(
    Bounds, Ending,
    ::testing::Values(
        spec_case{"capacity 10, value to 10th", L"123456{PID}", 10, false, L"", standard_world()},
        spec_case{"own pid does not fit", L"{PID}", 4, false, L"", standard_world()},
        spec_case{"pid with a letter", L"{PID}", 64, false, L"", with(&world::parent, L"12a")},
        spec_case{"pid with leading blank", L"{PID}", 64, false, L"", with(&world::parent, L" 12")},
        spec_case{"pid with plus", L"{PID}", 64, false, L"", with(&world::parent, L"+12")},
        spec_case{"program missing", L"{PROGRAM}", 64, false, L"", with(&world::argv0, nullptr)},
        spec_case{"program base missing", L"{PROGRAM_BASE}", 64, false, L"", with(&world::argv0, nullptr)},
        spec_case{"program dir missing", L"{PROGRAM_DIR}", 64, false, L"", with(&world::argv0, nullptr)},
        spec_case{"random value too long", L"{RANDOM}", 11, false, L"", with(&world::random, L"0123456789a")},
        spec_case{"home too long", L"ab{HOME}", 12, false, L"", standard_world()},
        spec_case{"build text too long", L"{COMPANY}", 19, false, L"", standard_world()}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

// The real system: {TEMP} and {HOME} give what the system reports, without the trailing
// backslash, and a temporary directory that does not fit the room fails the expansion.
class RealFolders : public zobrin_variables_cleared {};

TEST_F(RealFolders, TempAndHomeComeFromTheSystem) {
  wchar_t temp[MAX_PATH];
  // Not overridden in this fixture, so this is the system's own directory; more than 1 unit rules
  // out a lone backslash.
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 1u);
  std::wstring expected_temp = temp;
  ASSERT_EQ(expected_temp.back(), L'\\');
  // {TEMP} drops the trailing backslash, so the expected text does too.
  expected_temp.pop_back();
  wchar_t home[MAX_PATH];
  ASSERT_EQ(real_windows_api.SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, home), S_OK);

  wchar_t out[512];
  // No build configuration and no argument zero are needed, because the spec uses only {TEMP} and
  // {HOME}.
  ASSERT_TRUE(expand_path_spec(out, L"{TEMP}\\x|{HOME}", 512, {nullptr, nullptr}));
  EXPECT_EQ(std::wstring(out), expected_temp + L"\\x|" + home);
  // "x\" uses 2 of the 4 units, and the real temporary directory cannot fit in the rest, so
  // expansion fails with the prefix already written.
  EXPECT_FALSE(expand_path_spec(out, L"x\\{TEMP}", 4, {nullptr, nullptr}));
  EXPECT_EQ(std::wstring(out), L"x\\");
}

}  // namespace
