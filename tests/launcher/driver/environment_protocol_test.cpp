// The environment a parent prepares and hands on: fresh protocol variables before the target
// directory is expanded, the directory and argument zero just before the launch, and the
// environment access underneath.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_build_config.h"
#include "process/environment.h"
#include "driver/roles.h"
#include "paths/path_spec.h"
#include "process_runner.h"
#include "win_override.h"
#include "zobrin_variables.h"

namespace {

class ParentEnvironment : public zobrin_variables_cleared {};

TEST_F(ParentEnvironment, PrepareReplacesARejectedParentAndClearsTheValues) {
  SetEnvironmentVariableW(L"ZOBRIN_ONEFILE_PARENT", L"12a");
  SetEnvironmentVariableW(L"ZOBRIN_ONEFILE_START", L"1");
  SetEnvironmentVariableW(L"ZOBRIN_ONEFILE_TIME_US", L"2");
  SetEnvironmentVariableW(L"ZOBRIN_ONEFILE_RANDOM", L"3");
  prepare_parent_environment();
  EXPECT_EQ(read_variable(L"ZOBRIN_ONEFILE_PARENT"), std::to_wstring(GetCurrentProcessId()));
  EXPECT_EQ(read_variable(L"ZOBRIN_ONEFILE_START"), std::nullopt);
  EXPECT_EQ(read_variable(L"ZOBRIN_ONEFILE_TIME_US"), std::nullopt);
  EXPECT_EQ(read_variable(L"ZOBRIN_ONEFILE_RANDOM"), std::nullopt);
}

// After phases 4 and 5 the variables hold exactly what the directory's name is made of, so a
// child started with this environment arrives at the same directory.
TEST_F(ParentEnvironment, TargetDirectoryNameMatchesTheExportedValues) {
  SetEnvironmentVariableW(L"ZOBRIN_ONEFILE_START", L"stale");
  SetEnvironmentVariableW(L"ZOBRIN_ONEFILE_TIME_US", L"stale");
  SetEnvironmentVariableW(L"ZOBRIN_ONEFILE_RANDOM", L"stale");
  prepare_parent_environment();
  wchar_t directory[4096];
  ASSERT_TRUE(expand_path_spec(directory, standard_build_config().target_path_spec, 4096, {&standard_build_config(), nullptr}));

  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const auto time_us = read_variable(L"ZOBRIN_ONEFILE_TIME_US");
  const auto random = read_variable(L"ZOBRIN_ONEFILE_RANDOM");
  ASSERT_TRUE(time_us && random);
  EXPECT_EQ(time_us->size(), 6u);
  EXPECT_EQ(time_us->find_first_not_of(L"0123456789"), std::wstring::npos);
  EXPECT_EQ(random->size(), 11u);
  EXPECT_NE(*random, L"stale");
  EXPECT_EQ(std::wstring(directory), std::wstring(temp) + L"onefile_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                         *time_us + L"_" + *random);
  EXPECT_EQ(read_variable(L"ZOBRIN_ONEFILE_START"), std::nullopt);

  // A child inherits these and expands the same directory.
  wchar_t again[4096];
  ASSERT_TRUE(expand_path_spec(again, standard_build_config().target_path_spec, 4096, {&standard_build_config(), nullptr}));
  EXPECT_EQ(std::wstring(again), std::wstring(directory));
}

// export_child_environment takes the directory from the plain own path, which is cached for
// the process's life: each case runs in a fresh process with the module name it gives. The
// child marker it sets names this process.
struct export_case {
  const char* label;
  const wchar_t* module_name;  // nullptr: the real one
  std::string directory;
};

void PrintTo(const export_case& c, std::ostream* os) { *os << c.label; }

const export_case* current_export = nullptr;

class ChildEnvironment : public ::testing::TestWithParam<export_case> {
 protected:
  void SetUp() override {
    clear_zobrin_variables();
    current_export = &GetParam();
  }
  void TearDown() override { clear_zobrin_variables(); }
};

void export_and_report(const wchar_t* argv0) {
  const auto module = override_win(win.GetModuleFileNameW, +[](HMODULE, LPWSTR path, DWORD size) -> DWORD {
    if (current_export->module_name == nullptr) return real_windows_api.GetModuleFileNameW(nullptr, path, size);
    wcscpy(path, current_export->module_name);
    return static_cast<DWORD>(wcslen(path));
  });
  export_child_environment(argv0, true);
  const auto directory = read_variable(L"ZOBRIN_ONEFILE_DIRECTORY");
  const auto argument = read_variable(L"ZOBRIN_ORIGINAL_ARGV0");
  const auto marker = read_variable(L"ZOBRIN_ONEFILE_CHILD");
  std::fprintf(stderr, "%s|%s|%s", directory ? narrow(*directory).c_str() : "(unset)",
               argument ? narrow(*argument).c_str() : "(unset)",
               marker == std::to_wstring(GetCurrentProcessId()) ? "marked by this process" : "not marked");
  std::exit(0);
}

TEST_P(ChildEnvironment, ExportsTheDirectoryAndArgumentZero) {
  std::string directory = GetParam().directory;
  if (GetParam().module_name == nullptr) {
    wchar_t module[MAX_PATH * 4];
    GetModuleFileNameW(nullptr, module, MAX_PATH * 4);
    const std::wstring path = module;
    directory = narrow(path.substr(0, path.rfind(L'\\')));
  }
  EXPECT_EXIT(export_and_report(L"..\\some dir\\\"app\" x"), ::testing::ExitedWithCode(0),
              stderr_is(directory + "|..\\some dir\\\"app\" x|marked by this process"));
}

INSTANTIATE_TEST_SUITE_P(
    ModuleNames, ChildEnvironment,
    ::testing::Values(export_case{"this program", nullptr, ""},
                      export_case{"drive root", L"C:\\app.exe", "C:"},
                      export_case{"nested", L"C:\\dir\\sub dir\\app.exe", "C:\\dir\\sub dir"},
                      export_case{"network share", L"\\\\server\\share\\app.exe", "\\\\server\\share"},
                      export_case{"no backslash", L"app.exe", "app.exe"}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

// get_environment, set_environment and widen_ascii.
class EnvironmentAccess : public zobrin_variables_cleared {};

TEST_F(EnvironmentAccess, ValuesReadBackAndEmptyIsAbsent) {
  EXPECT_EQ(get_environment("ZOBRIN_ONEFILE_RANDOM"), nullptr);
  set_environment("ZOBRIN_ONEFILE_RANDOM", L"");
  EXPECT_EQ(get_environment("ZOBRIN_ONEFILE_RANDOM"), nullptr);
  // Wine keeps at most 32766 units of a value; the buffer's own limit is tested below.
  const std::wstring longest(32766, L'v');
  set_environment("ZOBRIN_ONEFILE_RANDOM", longest.c_str());
  wchar_t* value = get_environment("ZOBRIN_ONEFILE_RANDOM");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::wstring(value), longest);
  std::free(value);
  set_environment("ZOBRIN_ONEFILE_RANDOM", nullptr);
  EXPECT_EQ(read_variable(L"ZOBRIN_ONEFILE_RANDOM"), std::nullopt);
}

// A value the 32768-unit buffer cannot hold reads as absent.
TEST_F(EnvironmentAccess, ValueTooLongReadsAsAbsent) {
  const auto too_long = override_win(win.GetEnvironmentVariableW, +[](LPCWSTR, LPWSTR buffer, DWORD size) -> DWORD {
    buffer[0] = L'\0';
    return size + 1;
  });
  EXPECT_EQ(get_environment("ZOBRIN_ONEFILE_RANDOM"), nullptr);
}

TEST_F(EnvironmentAccess, NameOf39BytesIsTheLongest) {
  const std::string longest(39, 'N');
  EXPECT_TRUE(set_environment(longest.c_str(), L"x"));
  EXPECT_EQ(read_variable(widen(longest).c_str()), L"x");
  SetEnvironmentVariableW(widen(longest).c_str(), nullptr);
  EXPECT_SILENT_END(set_environment(std::string(40, 'N').c_str(), L"x"));
  EXPECT_SILENT_END(get_environment(std::string(40, 'N').c_str()));
}

TEST(WidenAscii, FitsOrEndsSilently) {
  wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
  widen_ascii("abc", buffer, 4);
  EXPECT_EQ(std::wstring(buffer), L"abc");
  widen_ascii("", buffer, 1);
  EXPECT_EQ(buffer[0], L'\0');
  EXPECT_SILENT_END(widen_ascii("abc", buffer, 3));
}

}  // namespace
