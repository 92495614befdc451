// The list of known directories: what counts as existing without a system call, what gets
// recorded, and what happens once the list is full. The list lives for the whole process, so
// each case runs in a fresh process of its own (a death test's child) and reports through its
// exit status and standard error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/directories.h"
#include "test_files.h"
#include "win_override.h"

namespace {

std::vector<std::wstring> attempts;

BOOL WINAPI record_create_directory(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
  attempts.emplace_back(path);
  return real_windows_api.CreateDirectoryW(path, security);
}

std::wstring home_directory() {
  wchar_t home[MAX_PATH];
  real_windows_api.SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, home);
  return home;
}

// Ends the fresh process: status 0 when `expected` attempts were made (in order), else 1 with
// what was seen on standard error.
[[noreturn]] void finish(const std::vector<std::wstring>& expected) {
  if (attempts == expected) std::exit(0);
  for (const auto& attempt : attempts) std::fprintf(stderr, "attempt: %ls\n", attempt.c_str());
  std::exit(1);
}

#define EXPECT_IN_FRESH_PROCESS(body) EXPECT_EXIT(body, testing::ExitedWithCode(0), "")

TEST(EnsureDirectory, TheHomeDirectoryAndBareDrivesNeedNoSystemCall) {
  EXPECT_IN_FRESH_PROCESS({
    auto record = override_win(win.CreateDirectoryW, record_create_directory);
    // The first request of the process, for a bare drive, records the home directory first.
    const bool drive = ensure_directory(L"C:");
    const bool home = ensure_directory(home_directory().c_str());
    const bool drive_again = ensure_directory(L"Z:");
    if (!drive || !home || !drive_again) std::exit(2);
    finish({});
  });
}

TEST(EnsureDirectory, ExistingDirectoriesAreRecordedOnceAndCaseMatters) {
  const std::wstring base = per_test_directory();
  CreateDirectoryW((base + L"\\Known").c_str(), nullptr);
  EXPECT_IN_FRESH_PROCESS({
    auto record = override_win(win.CreateDirectoryW, record_create_directory);
    const std::wstring known = base + L"\\Known";
    const std::wstring other_case = base + L"\\KNOWN";
    // Already there: the creation fails with "already exists", which counts as success and is
    // recorded; the second request is answered from the list. The same directory written in
    // another case is a different entry and costs a call of its own.
    if (!ensure_directory(known.c_str()) || !ensure_directory(known.c_str()) ||
        !ensure_directory(other_case.c_str()) || !ensure_directory(other_case.c_str()))
      std::exit(2);
    finish({known, other_case});
  });
}

TEST(EnsureDirectory, AFullListStillCreatesButNoLongerRecords) {
  const std::wstring base = per_test_directory();
  EXPECT_IN_FRESH_PROCESS({
    // The home directory takes the first place; fill the rest with directories that exist.
    for (int i = 1; i < created_directories_capacity; ++i)
      if (!ensure_directory((base + L"\\d" + std::to_wstring(i)).c_str())) std::exit(2);
    auto record = override_win(win.CreateDirectoryW, record_create_directory);
    const std::wstring extra = base + L"\\one-too-many";
    if (!ensure_directory(extra.c_str()) || !ensure_directory(extra.c_str()) || !directory_exists(extra))
      std::exit(3);
    finish({extra, extra});
  });
}

TEST(EnsureDirectory, OtherFailuresAreReportedAsFalseWithoutAMessage) {
  EXPECT_EXIT(
      {
        auto fail = override_win(win.CreateDirectoryW, +[](LPCWSTR, LPSECURITY_ATTRIBUTES) -> BOOL {
          SetLastError(ERROR_ACCESS_DENIED);
          return FALSE;
        });
        std::exit(ensure_directory(L"C:\\denied") ? 1 : 0);
      },
      testing::ExitedWithCode(0), "^$");
}

TEST(CreateParentDirectories, APathWithoutAParentClimbsNowhere) {
  EXPECT_IN_FRESH_PROCESS({
    ensure_directory(L"C:");  // the home directory is recorded before recording starts
    auto record = override_win(win.CreateDirectoryW, record_create_directory);
    create_parent_directories(L"lonely");
    create_parent_directories(L"\\rooted");
    finish({});
  });
}

}  // namespace
