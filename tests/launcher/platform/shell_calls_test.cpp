// The shell's functions in the call table load SHELL32 on their first call: from the system
// directory only, once, and a failed load is an ordinary failure of the call. Each test runs in
// a process of its own (ctest runs every test case alone), so the launcher has not loaded SHELL32
// before.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "win_override.h"

namespace {

int shell_loads = 0;
DWORD last_load_flags = 0;

HMODULE WINAPI refuse_load(LPCWSTR, HANDLE, DWORD) {
  ++shell_loads;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE WINAPI count_load(LPCWSTR name, HANDLE file, DWORD flags) {
  ++shell_loads;
  last_load_flags = flags;
  return real_windows_api.LoadLibraryExW(name, file, flags);
}

TEST(ShellCalls, AFailedLoadFailsTheCallAndALaterCallLoadsOnceFromTheSystemDirectory) {
  {
    const auto refused = override_win(win.LoadLibraryExW, refuse_load);
    int count = -1;
    SetLastError(0);
    EXPECT_EQ(win.CommandLineToArgvW(L"a b", &count), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    wchar_t path[MAX_PATH] = L"";
    EXPECT_EQ(win.SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, path),
              HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(shell_loads, 2);
  }

  shell_loads = 0;
  const auto counted = override_win(win.LoadLibraryExW, count_load);
  int count = 0;
  wchar_t** parts = win.CommandLineToArgvW(L"one \"two words\"", &count);
  ASSERT_NE(parts, nullptr);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(parts[1], L"two words");
  LocalFree(parts);
  wchar_t path[MAX_PATH] = L"";
  EXPECT_EQ(win.SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
  EXPECT_NE(path[0], L'\0');
  EXPECT_EQ(shell_loads, 1);
  EXPECT_EQ(last_load_flags, static_cast<DWORD>(LOAD_LIBRARY_SEARCH_SYSTEM32));
}

}  // namespace
