// The default mode's run directory on a real file system: created held in one call (with the
// parents it lacks), an existing one held as it is, a file in its way left to the unpack; and
// the hold refusing what a sweep would do.
#include "parent/run_directory.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../reliability/expected_messages.h"
#include "files/held_directory.h"
#include "paths/target_directory.h"
#include "process_runner.h"
#include "test_files.h"
#include "test_security.h"

namespace {

// What a sweep does first: opening with delete access, which a hold refuses.
DWORD take_error(const std::wstring& path) {
  const HANDLE taken = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (taken == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(taken);
  return ERROR_SUCCESS;
}

// What the clean-up would remove for `record`: the target alone when the run created it,
// nothing here otherwise (no file was written).
std::vector<std::wstring> clean_up_of(const run_record& record) {
  std::vector<std::wstring> paths;
  record.visit_outputs([](const wchar_t* path, void* context) { static_cast<std::vector<std::wstring>*>(context)->push_back(path); },
                       &paths);
  return paths;
}

class RunDirectory : public ::testing::Test {
 protected:
  void SetUp() override { prepare_private_directories(trusted_, scratch_.c_str()); }
  void TearDown() override { remove_tree(scratch_); }
  const std::wstring scratch_ = per_test_directory();
  directory_maker directories_{find_home_directory};
  private_directories trusted_{};
};

TEST_F(RunDirectory, IsCreatedHeldWithTheParentsItLacks) {
  const std::wstring target = scratch_ + L"\\above\\onefile_1";
  run_record record(target.c_str());
  const HANDLE held = create_run_directory(record, directories_, trusted_);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(directory_exists(target));
  EXPECT_EQ(clean_up_of(record), std::vector<std::wstring>{target});
  EXPECT_EQ(take_error(target), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  const read_descriptor read = read_directory_descriptor(target);
  const std::wstring account = running_account_sid();
  EXPECT_EQ(read.owner, account);
  for (const std::wstring& sid : read.allowed) EXPECT_TRUE(is_private_directory_principal(sid, account)) << narrow(sid);
  write_file(target + L"\\main.dll", "files go in while it is held");
  CloseHandle(held);
  EXPECT_EQ(take_error(target), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(RunDirectory, AnExistingOneIsHeldAsItIsAndAFileInItsWayIsNot) {
  const std::wstring existing = scratch_ + L"\\fixed";
  ASSERT_TRUE(CreateDirectoryW(existing.c_str(), nullptr));
  run_record record(existing.c_str());
  const HANDLE held = create_run_directory(record, directories_, trusted_);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(clean_up_of(record).empty()) << "the run did not create it: only what it writes goes";
  EXPECT_EQ(take_error(existing), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(held);

  const std::wstring file = scratch_ + L"\\in the way";
  write_file(file, "a file");
  run_record blocked(file.c_str());
  EXPECT_EQ(create_run_directory(blocked, directories_, trusted_), INVALID_HANDLE_VALUE);
  EXPECT_EQ(take_error(file), static_cast<DWORD>(ERROR_SUCCESS));
}

[[noreturn]] void create_and_exit(run_record& record, directory_maker& directories, const private_directories& trusted) {
  create_run_directory(record, directories, trusted);
  std::exit(0);
}

// One that others may write to ends the run before anything is written into it.
TEST_F(RunDirectory, AnExistingOneThatOthersMayWriteToIsRefused) {
  const std::wstring existing = scratch_ + L"\\app_4242";
  ASSERT_TRUE(CreateDirectoryW(existing.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  open_to_everyone(existing);
  run_record record(existing.c_str());
  EXPECT_EXIT(create_and_exit(record, directories_, trusted_), testing::ExitedWithCode(2),
              "^Error, directory '" + literal(narrow(existing)) + "' is not private: other accounts may write to it\\.\n$");
  EXPECT_TRUE(files_below(existing).empty());
}

TEST(HeldDirectory, CreationTellsWhatStandsInItsWay) {
  const std::wstring scratch = make_scratch_directory(L"held");
  DWORD error = ERROR_SUCCESS;
  const HANDLE held = create_held_directory((scratch + L"\\new").c_str(), 0, nullptr, error);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << error;
  EXPECT_EQ(create_held_directory((scratch + L"\\new").c_str(), 0, nullptr, error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(create_held_directory((scratch + L"\\missing\\new").c_str(), 0, nullptr, error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  CloseHandle(held);
  remove_tree(scratch);
}

}  // namespace
