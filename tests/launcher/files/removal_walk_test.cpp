// The removal walk against real trees in the Wine prefix: paths far beyond MAX_PATH, read-only
// files, a link to a directory outside the tree, and the path forms it is given.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/removal_walk.h"
#include "process_runner.h"
#include "test_files.h"

namespace {

std::wstring extended(const std::wstring& path) { return L"\\\\?\\" + path; }

bool exists(const std::wstring& path) { return GetFileAttributesW(extended(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

void make_directory(const std::wstring& path) { ASSERT_TRUE(CreateDirectoryW(extended(path).c_str(), nullptr)) << narrow(path); }

void make_file(const std::wstring& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  const HANDLE file = CreateFileW(extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << narrow(path);
  DWORD written = 0;
  WriteFile(file, "data", 4, &written, nullptr);
  CloseHandle(file);
}

// A tree under `root` twelve levels deep, each level a directory of 100 units with a file in
// it, the deepest paths over 1,200 units: far beyond MAX_PATH, where SHFileOperationW gave up.
// Returns the deepest file's path.
std::wstring make_deep_tree(const std::wstring& root) {
  make_directory(root);
  std::wstring level = root;
  for (int depth = 0; depth < 12; ++depth) {
    level += L"\\" + std::wstring(100, static_cast<wchar_t>(L'a' + depth));
    make_directory(level);
    make_file(level + L"\\file.txt");
  }
  return level + L"\\file.txt";
}

class RemovalWalk : public ::testing::Test {
 protected:
  void TearDown() override { remove_tree(scratch_); }
  const std::wstring scratch_ = make_scratch_directory(L"walk");
  const std::wstring root_ = scratch_ + L"\\tree";
};

TEST_F(RemovalWalk, RemovesATreeFarBeyondMaxPath) {
  const std::wstring deepest = make_deep_tree(root_);
  ASSERT_GT(deepest.size(), 1200u);
  ASSERT_TRUE(exists(deepest));
  EXPECT_TRUE(path_exists(deepest.c_str()));
  remove_path_tree(root_.c_str());
  EXPECT_FALSE(exists(root_));
  EXPECT_FALSE(path_exists(deepest.c_str()));
  EXPECT_TRUE(exists(scratch_)) << "only the tree named goes";
}

// Wine enforces the read-only attribute on deletion (DeleteFileW fails with
// ERROR_ACCESS_DENIED, checked first), so these files go only because the walk clears it.
TEST_F(RemovalWalk, RemovesReadOnlyFiles) {
  make_directory(root_);
  make_directory(root_ + L"\\sub");
  make_file(root_ + L"\\read-only.txt", FILE_ATTRIBUTE_READONLY);
  make_file(root_ + L"\\sub\\hidden, system, read-only.txt",
            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  make_file(scratch_ + L"\\probe.txt", FILE_ATTRIBUTE_READONLY);
  ASSERT_FALSE(DeleteFileW((scratch_ + L"\\probe.txt").c_str()));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetFileAttributesW((scratch_ + L"\\probe.txt").c_str(), FILE_ATTRIBUTE_NORMAL);

  remove_path_tree(root_.c_str());
  EXPECT_FALSE(exists(root_));
}

// Whatever form the path comes in, the same tree goes; a file is removed alone; a path that
// names nothing changes nothing.
TEST_F(RemovalWalk, TakesEveryFormOfAFullPath) {
  const struct {
    const char* what;
    std::function<std::wstring(const std::wstring&)> written;
  } forms[] = {
      {"plain", [](const std::wstring& path) { return path; }},
      {"trailing separator", [](const std::wstring& path) { return path + L"\\"; }},
      {"extended", [](const std::wstring& path) { return extended(path); }},
      {"doubled separators", [](const std::wstring& path) { return path.substr(0, 3) + L"\\" + path.substr(3); }},
  };
  for (const auto& form : forms) {
    make_deep_tree(root_);
    remove_path_tree(form.written(root_).c_str());
    EXPECT_FALSE(exists(root_)) << form.what;
    remove_tree(root_);
  }
  make_file(scratch_ + L"\\single.txt", FILE_ATTRIBUTE_READONLY);
  remove_path_tree((scratch_ + L"\\single.txt").c_str());
  EXPECT_FALSE(exists(scratch_ + L"\\single.txt"));
  remove_path_tree((scratch_ + L"\\nothing here").c_str());
  EXPECT_TRUE(exists(scratch_));
  EXPECT_FALSE(path_exists((scratch_ + L"\\nothing here").c_str()));
}

// A link inside the tree to a directory outside it is never entered: the directory it points to
// keeps its file. Wine shows a Unix symbolic link to a directory (make_unix_directory_link) as
// a directory with FILE_ATTRIBUTE_REPARSE_POINT, the way Windows shows a junction. Wine cannot
// remove such a link (RemoveDirectoryW reaches the directory it points to and fails with
// ERROR_DIR_NOT_EMPTY), so here the link stays; on Windows RemoveDirectoryW removes a junction
// or a directory symbolic link itself. Wine shows a Unix link to a file as a plain file, so
// file links cannot be tried here at all.
TEST_F(RemovalWalk, NeverEntersALinkToADirectoryOutsideTheTree) {
  const std::wstring outside = scratch_ + L"\\outside";
  make_directory(outside);
  write_file(outside + L"\\keep.txt", "not the run's");
  make_directory(root_);
  make_directory(root_ + L"\\sub");
  make_file(root_ + L"\\sub\\file.txt");
  if (!make_unix_directory_link(root_ + L"\\sub\\link", outside)) GTEST_SKIP() << "needs Wine to make a link";
  const DWORD link_attributes = GetFileAttributesW((root_ + L"\\sub\\link").c_str());
  ASSERT_EQ(link_attributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  ASSERT_TRUE(file_exists(root_ + L"\\sub\\link\\keep.txt")) << "the link leads outside";

  remove_path_tree(root_.c_str());
  EXPECT_EQ(read_file(outside + L"\\keep.txt"), "not the run's");
  EXPECT_FALSE(exists(root_ + L"\\sub\\file.txt"));
  // Everything else went. Under Wine the link itself stays, and a listing goes through it.
  const std::vector<std::wstring> left = files_below(root_);
  EXPECT_TRUE(left.empty() || left == std::vector<std::wstring>{L"sub\\link\\keep.txt"}) << left.size();
}

}  // namespace
