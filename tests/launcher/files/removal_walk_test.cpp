// The removal walk against real trees in the Wine prefix, on one, two and three threads: paths
// far beyond MAX_PATH, read-only files, a link to a directory outside the tree, the path forms
// it is given, a wide tree shared between threads, and removals running at once.
#include <windows.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "files/removal_walk.h"
#include "process_runner.h"
#include "test_files.h"
#include "win_override.h"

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

// Each test runs with the number of threads of its parameter.
class RemovalWalk : public ::testing::TestWithParam<std::size_t> {
 protected:
  void TearDown() override { remove_tree(scratch_); }
  void remove(const std::wstring& path) const { remove_path_tree_with_threads(path.c_str(), GetParam()); }
  const std::wstring scratch_ = make_scratch_directory(L"walk");
  const std::wstring root_ = scratch_ + L"\\tree";
};

TEST_P(RemovalWalk, RemovesATreeFarBeyondMaxPath) {
  const std::wstring deepest = make_deep_tree(root_);
  ASSERT_GT(deepest.size(), 1200u);
  ASSERT_TRUE(exists(deepest));
  EXPECT_TRUE(path_exists(deepest.c_str()));
  remove(root_);
  EXPECT_FALSE(exists(root_));
  EXPECT_FALSE(path_exists(deepest.c_str()));
  EXPECT_TRUE(exists(scratch_)) << "only the tree named goes";
}

// Wine enforces the read-only attribute on deletion (DeleteFileW fails with
// ERROR_ACCESS_DENIED, checked first), so these files go only because the walk clears it.
TEST_P(RemovalWalk, RemovesReadOnlyFiles) {
  make_directory(root_);
  make_directory(root_ + L"\\sub");
  make_file(root_ + L"\\read-only.txt", FILE_ATTRIBUTE_READONLY);
  make_file(root_ + L"\\sub\\hidden, system, read-only.txt",
            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  make_file(scratch_ + L"\\probe.txt", FILE_ATTRIBUTE_READONLY);
  ASSERT_FALSE(DeleteFileW((scratch_ + L"\\probe.txt").c_str()));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetFileAttributesW((scratch_ + L"\\probe.txt").c_str(), FILE_ATTRIBUTE_NORMAL);

  remove(root_);
  EXPECT_FALSE(exists(root_));
}

// Whatever form the path comes in, the same tree goes; a file is removed alone; a path that
// names nothing changes nothing.
TEST_P(RemovalWalk, TakesEveryFormOfAFullPath) {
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
    remove(form.written(root_));
    EXPECT_FALSE(exists(root_)) << form.what;
    remove_tree(root_);
  }
  make_file(scratch_ + L"\\single.txt", FILE_ATTRIBUTE_READONLY);
  remove(scratch_ + L"\\single.txt");
  EXPECT_FALSE(exists(scratch_ + L"\\single.txt"));
  remove(scratch_ + L"\\nothing here");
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
TEST_P(RemovalWalk, NeverEntersALinkToADirectoryOutsideTheTree) {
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

  remove(root_);
  EXPECT_EQ(read_file(outside + L"\\keep.txt"), "not the run's");
  EXPECT_FALSE(exists(root_ + L"\\sub\\file.txt"));
  // Everything else went. Under Wine the link itself stays, and a listing goes through it.
  const std::vector<std::wstring> left = files_below(root_);
  EXPECT_TRUE(left.empty() || left == std::vector<std::wstring>{L"sub\\link\\keep.txt"}) << left.size();
}

// Threads that deleted files, by id.
std::mutex deleters_lock;
std::set<DWORD> deleters;

BOOL WINAPI note_deleter(LPCWSTR path) {
  {
    const std::lock_guard<std::mutex> guard(deleters_lock);
    deleters.insert(GetCurrentThreadId());
  }
  return real_windows_api.DeleteFileW(path);
}

// A tree of 6 directories of 5 subdirectories each, with files (read-only ones among them) on
// every level: with more threads, subtrees go to helpers, and every rule still holds.
TEST_P(RemovalWalk, SharesAWideTreeBetweenItsThreads) {
  make_directory(root_);
  for (int top = 0; top < 6; ++top) {
    const std::wstring level = root_ + L"\\top" + std::to_wstring(top);
    make_directory(level);
    make_file(level + L"\\file.txt", FILE_ATTRIBUTE_READONLY);
    for (int sub = 0; sub < 5; ++sub) {
      make_directory(level + L"\\sub" + std::to_wstring(sub));
      for (int file = 0; file < 4; ++file)
        make_file(level + L"\\sub" + std::to_wstring(sub) + L"\\" + std::to_wstring(file) + L".txt");
    }
  }
  make_file(root_ + L"\\root.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  deleters.clear();
  {
    auto deletions = override_win(win.DeleteFileW, note_deleter);
    remove(root_);
  }
  EXPECT_FALSE(exists(root_));
  EXPECT_TRUE(exists(scratch_));
  // The first subdirectory the walk meets goes to a helper that is idle from the start, and the
  // walk deletes root.txt itself.
  if (GetParam() == 1)
    EXPECT_EQ(deleters.size(), 1u);
  else
    EXPECT_GE(deleters.size(), 2u) << "threads that deleted files";
}

INSTANTIATE_TEST_SUITE_P(Threads, RemovalWalk, testing::Values(1, 2, 3),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return std::to_string(info.param) + "Thread" + (info.param > 1 ? "s" : "");
                         });

// Two removals at once, on two threads, each of a wide tree: each call works with state of its
// own (the clean-up on the console handler's thread may meet another removal of the main
// thread's).
TEST(RemovalWalkCalls, TwoRemovalsAtOnceEachRemoveTheirTree) {
  const std::wstring scratch = make_scratch_directory(L"walk");
  std::vector<std::wstring> roots = {scratch + L"\\first", scratch + L"\\second"};
  for (const auto& root : roots) {
    make_directory(root);
    for (int top = 0; top < 20; ++top) {
      const std::wstring level = root + L"\\" + std::to_wstring(top) + L"-" + std::wstring(150, L'x');
      make_directory(level);
      for (int file = 0; file < 10; ++file) make_file(level + L"\\" + std::to_wstring(file) + L".txt");
    }
  }
  std::thread other([&] { remove_path_tree(roots[1].c_str()); });
  remove_path_tree(roots[0].c_str());
  other.join();
  EXPECT_FALSE(exists(roots[0]));
  EXPECT_FALSE(exists(roots[1]));
  EXPECT_FALSE(path_exists(roots[1].c_str()));
  remove_tree(scratch);
}

TEST(RemovalWalkCalls, OneThreadPerProcessorUpToTheMost) {
  const struct {
    std::size_t processors;
    std::size_t threads;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {64, max_removal_threads}};
  for (const auto& c : cases) EXPECT_EQ(removal_threads_for_processors(c.processors), c.threads) << c.processors;
}

}  // namespace
