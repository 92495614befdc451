// The removal walk against real trees in the Wine prefix, on one, two and three threads: paths
// far beyond MAX_PATH, read-only files, links to a directory and to a file outside the tree, the
// path forms it is given, a wide tree shared between threads, removals running at once, and the
// removal in steps that stops between two.
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "deletion_observer.h"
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
  removal_result remove(const std::wstring& path) const { return remove_path_tree_with_threads(path.c_str(), GetParam()); }
  const std::wstring scratch_ = make_scratch_directory(L"walk");
  const std::wstring root_ = scratch_ + L"\\tree";
};

TEST_P(RemovalWalk, RemovesATreeFarBeyondMaxPath) {
  const std::wstring deepest = make_deep_tree(root_);
  ASSERT_GT(deepest.size(), 1200u);
  ASSERT_TRUE(exists(deepest));
  EXPECT_EQ(remove(root_), removal_result::removed);
  EXPECT_FALSE(exists(root_));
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
  EXPECT_EQ(remove(scratch_ + L"\\nothing here"), removal_result::removed);
  EXPECT_TRUE(exists(scratch_));
}

// A link inside the tree to a directory outside it is never entered: the directory it points to
// keeps its file. Wine shows a Unix symbolic link to a directory (make_unix_link) as a directory
// with FILE_ATTRIBUTE_REPARSE_POINT, the way Windows shows a junction. Wine cannot remove such a
// link (RemoveDirectoryW reaches the directory it points to: it fails on a full one and removes
// an empty one), so here the link stays, and so does the directory that holds it; on Windows
// RemoveDirectoryW removes a junction or a directory symbolic link itself. Wine shows a Unix link
// to a file as a plain file, and DeleteFileW on it deletes what it points to: the walk leaves it.
TEST_P(RemovalWalk, NeverRemovesWhatALinkPointsTo) {
  const std::wstring outside = scratch_ + L"\\outside";
  make_directory(outside);
  make_directory(outside + L"\\empty");
  write_file(outside + L"\\keep.txt", "not the run's");
  make_directory(root_);
  make_directory(root_ + L"\\sub");
  make_file(root_ + L"\\sub\\file.txt");
  make_directory(root_ + L"\\plain");
  make_file(root_ + L"\\plain\\file.txt");
  if (!make_unix_link(root_ + L"\\sub\\link", outside)) GTEST_SKIP() << "needs Wine to make a link";
  ASSERT_TRUE(make_unix_link(root_ + L"\\sub\\empty_link", outside + L"\\empty"));
  ASSERT_TRUE(make_unix_link(root_ + L"\\file_link.txt", outside + L"\\keep.txt"));
  const DWORD link_attributes = GetFileAttributesW((root_ + L"\\sub\\link").c_str());
  ASSERT_EQ(link_attributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  ASSERT_TRUE(file_exists(root_ + L"\\sub\\link\\keep.txt")) << "the link leads outside";

  EXPECT_EQ(remove(root_), removal_result::left_links);
  EXPECT_EQ(read_file(outside + L"\\keep.txt"), "not the run's");
  EXPECT_TRUE(directory_exists(outside + L"\\empty"));
  EXPECT_FALSE(exists(root_ + L"\\sub\\file.txt"));
  EXPECT_FALSE(exists(root_ + L"\\plain")) << "what holds no link goes";
  EXPECT_TRUE(exists(root_ + L"\\file_link.txt"));

  // A root that is itself a link, to a directory or to a file, is left as it is.
  EXPECT_EQ(remove(root_ + L"\\sub\\link"), removal_result::left_links);
  EXPECT_EQ(remove(root_ + L"\\file_link.txt"), removal_result::left_links);
  EXPECT_EQ(read_file(outside + L"\\keep.txt"), "not the run's");
}

// Threads that deleted files, by id.
std::mutex deleters_lock;
std::set<DWORD> deleters;

bool note_deleter(const std::wstring&) {
  const std::lock_guard<std::mutex> guard(deleters_lock);
  deleters.insert(GetCurrentThreadId());
  return true;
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
    const deletion_observer deletions(note_deleter);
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
  remove_tree(scratch);
}

// The removal in steps: one removal per step, `stop` looked at before each; stopped, it leaves
// the rest and its starting directory, and a later removal finishes.
std::atomic<bool>* stop_to_set = nullptr;
int removals_before_stop = 0;
bool counting_deletion(const std::wstring&) {
  if (--removals_before_stop == 0) stop_to_set->store(true);
  return true;
}

TEST(RemovalWalkCalls, InStepsStopsBetweenTwoAndKeepsItsDirectory) {
  const std::wstring scratch = make_scratch_directory(L"walk");
  const std::wstring root = scratch + L"\\tree";
  make_deep_tree(root);
  std::atomic<bool> stop{false};
  stop_to_set = &stop;
  removals_before_stop = 3;
  {
    const deletion_observer deletions(counting_deletion);
    EXPECT_EQ(remove_directory_contents_in_steps(root.c_str(), stop), removal_result::stopped);
  }
  EXPECT_EQ(removals_before_stop, 0) << "no deletion after the stop";
  EXPECT_EQ(files_below(root).size(), 12u - 3u);
  stop = false;
  EXPECT_EQ(remove_directory_contents_in_steps(root.c_str(), stop), removal_result::removed);
  EXPECT_TRUE(exists(root)) << "the directory itself stays";
  EXPECT_TRUE(files_below(root).empty());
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
