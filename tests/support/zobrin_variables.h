// Helpers for tests that touch the launcher's ZOBRIN_ variables or its silent ends.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

inline const wchar_t* const zobrin_variable_names[] = {
    L"ZOBRIN_ONEFILE_PARENT",    L"ZOBRIN_ONEFILE_START",     L"ZOBRIN_ONEFILE_TIME_US",
    L"ZOBRIN_ONEFILE_RANDOM",    L"ZOBRIN_ONEFILE_DIRECTORY", L"ZOBRIN_ORIGINAL_ARGV0",
    L"ZOBRIN_ONEFILE_CHILD",
};

// The variable's value as the system holds it; nothing when it is not set at all (an empty
// value is returned as an empty text).
inline std::optional<std::wstring> read_variable(const wchar_t* name) {
  std::vector<wchar_t> value(32768);
  SetLastError(0);
  const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  return std::wstring(value.data(), length);
}

// Tests that generate values must not find any left over from the developer's shell or from an
// earlier test in the same process: the launcher would take those instead.
inline void clear_zobrin_variables() {
  for (const wchar_t* name : zobrin_variable_names) SetEnvironmentVariableW(name, nullptr);
}

// Clears the variables for the length of a test and again after it.
class zobrin_variables_cleared : public ::testing::Test {
 protected:
  void SetUp() override { clear_zobrin_variables(); }
  void TearDown() override { clear_zobrin_variables(); }
};

// A violated bound ends the process at once with status 3 and prints nothing.
#define EXPECT_SILENT_END(statement) EXPECT_EXIT(statement, ::testing::ExitedWithCode(3), "^$")

// Matches a death-test child's standard error exactly. Tests that need a fresh process (the own
// path is cached for a process's life) run their statement as such a child, write what they
// saw to standard error and exit with status 0.
inline ::testing::Matcher<const std::string&> stderr_is(const std::string& text) {
  return ::testing::Matcher<const std::string&>(text);
}
