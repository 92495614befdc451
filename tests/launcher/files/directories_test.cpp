// The directories a maker knows: what counts as existing without a system call, what gets
// remembered, what happens once the list is full, and what a creation tells the run record.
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

const wchar_t home[] = L"C:\\users\\tester";

void fake_home(wchar_t* out) { copy_text(out, path_capacity, home); }

class DirectoryMaker : public ::testing::Test {
 protected:
  void SetUp() override { attempts.clear(); }

  directory_maker maker{fake_home};
  scoped_win_override<decltype(win.CreateDirectoryW)> record_ = override_win(win.CreateDirectoryW, record_create_directory);
};

TEST_F(DirectoryMaker, TheHomeDirectoryAndBareDrivesNeedNoSystemCall) {
  // The first request, for a bare drive, remembers the home directory first.
  EXPECT_TRUE(maker.ensure(L"C:", nullptr));
  EXPECT_TRUE(maker.ensure(home, nullptr));
  EXPECT_TRUE(maker.ensure(L"Z:", nullptr));
  EXPECT_EQ(attempts, std::vector<std::wstring>{});
}

TEST_F(DirectoryMaker, ExistingDirectoriesAreRememberedOnceAndCaseMatters) {
  const std::wstring base = per_test_directory();
  const std::wstring known = base + L"\\Known";
  const std::wstring other_case = base + L"\\KNOWN";
  ASSERT_TRUE(CreateDirectoryW(known.c_str(), nullptr));
  // Already there: the creation fails with "already exists", which counts as success and is
  // remembered; the second request is answered from the list. The same directory written in
  // another case is a different entry and costs a call of its own.
  EXPECT_TRUE(maker.ensure(known.c_str(), nullptr));
  EXPECT_TRUE(maker.ensure(known.c_str(), nullptr));
  EXPECT_TRUE(maker.ensure(other_case.c_str(), nullptr));
  EXPECT_TRUE(maker.ensure(other_case.c_str(), nullptr));
  EXPECT_EQ(attempts, (std::vector<std::wstring>{known, other_case}));
}

// A full list takes in each new directory in place of the oldest one, never the home
// directory's: the directory of the entries at hand is always known.
TEST_F(DirectoryMaker, AFullListForgetsItsOldestEntriesButNeverTheHome) {
  const std::wstring base = per_test_directory();
  const auto numbered = [&](int i) { return base + L"\\d" + std::to_wstring(i); };
  // The home directory takes the first place; fill the rest with directories that exist.
  for (int i = 1; i < remembered_directories_capacity; ++i) ASSERT_TRUE(maker.ensure(numbered(i).c_str(), nullptr));
  attempts.clear();
  const std::wstring extra = base + L"\\one-too-many";
  EXPECT_TRUE(maker.ensure(extra.c_str(), nullptr));
  EXPECT_TRUE(maker.ensure(extra.c_str(), nullptr));
  EXPECT_TRUE(directory_exists(extra));
  EXPECT_TRUE(maker.ensure(home, nullptr));
  EXPECT_TRUE(maker.ensure(numbered(2).c_str(), nullptr));
  EXPECT_TRUE(maker.ensure(numbered(remembered_directories_capacity - 1).c_str(), nullptr));
  EXPECT_EQ(attempts, std::vector<std::wstring>{extra}) << "the newest and the home need no call";
  // d1 made room for the extra one; asked again it is remembered again, in place of d2.
  EXPECT_TRUE(maker.ensure(numbered(1).c_str(), nullptr));
  EXPECT_TRUE(maker.ensure(numbered(1).c_str(), nullptr));
  EXPECT_TRUE(maker.ensure(numbered(2).c_str(), nullptr));
  EXPECT_EQ(attempts, (std::vector<std::wstring>{extra, numbered(1), numbered(2)}));
}

TEST_F(DirectoryMaker, OtherFailuresAreReportedAsFalseWithoutAMessage) {
  auto fail = override_win(win.CreateDirectoryW, +[](LPCWSTR, LPSECURITY_ATTRIBUTES) -> BOOL {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  });
  EXPECT_FALSE(maker.ensure(L"C:\\denied", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "the failed creation's error stays the last";
}

TEST_F(DirectoryMaker, APathWithoutAParentClimbsNowhere) {
  maker.create_parents(L"lonely", nullptr);
  maker.create_parents(L"\\rooted", nullptr);
  EXPECT_EQ(attempts, std::vector<std::wstring>{});
}

// Missing ancestors are made on the way down; the record learns each directory the maker made
// below its target, and nothing of what was there.
TEST_F(DirectoryMaker, MissingAncestorsAreMadeAndTheRecordLearnsThem) {
  const std::wstring base = per_test_directory();
  const std::wstring deep = base + L"\\a\\b\\c";
  run_record record(base.c_str());
  EXPECT_TRUE(maker.ensure_with_parents(deep.c_str(), &record));
  EXPECT_TRUE(directory_exists(deep));
  std::vector<std::wstring> recorded;
  record.visit_outputs([](const wchar_t* path, void* seen) { static_cast<std::vector<std::wstring>*>(seen)->push_back(path); },
                       &recorded);
  EXPECT_EQ(recorded, (std::vector<std::wstring>{base + L"\\a", base + L"\\a\\b", deep}));
}

}  // namespace
