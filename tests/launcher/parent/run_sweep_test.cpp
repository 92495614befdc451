// The sweep: what it takes and what it leaves on a real file system (a held directory, one too
// young, a file, a link, other names, its own directory), its grace period and its bound against
// a chosen clock and a chosen listing, and its stop between any two steps.
#include "parent/run_sweep.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../reliability/names_in.h"
#include "process_runner.h"
#include "test_files.h"
#include "win_override.h"

namespace {

void make_old(const std::wstring& path) { make_older(path, 2 * sweep_grace_period); }

std::vector<std::wstring> sorted_names_in(const std::wstring& directory) {
  std::vector<std::wstring> names = names_in(directory);
  std::sort(names.begin(), names.end());
  return names;
}

class RunSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    const spec_context context{nullptr, nullptr};
    ASSERT_TRUE(make_run_directory_shape((directory_ + L"\\run_{PID}").c_str(), context, shape_));
  }
  void TearDown() override { remove_tree(directory_); }

  // A directory of the run's shape holding a small tree: files, a read-only one, subdirectories.
  std::wstring make_stale(const std::wstring& name) {
    const std::wstring path = directory_ + L"\\" + name;
    CreateDirectoryW(path.c_str(), nullptr);
    CreateDirectoryW((path + L"\\data").c_str(), nullptr);
    CreateDirectoryW((path + L"\\data\\deep").c_str(), nullptr);
    for (const wchar_t* file : {L"\\main.dll", L"\\data\\a.txt", L"\\data\\deep\\b.txt", L"\\data\\deep\\c.txt"})
      write_file(path + file, "left by a killed run");
    SetFileAttributesW((path + L"\\data\\a.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    make_old(path);
    return path;
  }

  void sweep() { sweep_run_directories(shape_, own_.c_str(), stop_); }

  const std::wstring directory_ = make_scratch_directory(L"sweep");
  const std::wstring own_ = directory_ + L"\\run_1";
  run_directory_shape shape_{};
  std::atomic<bool> stop_{false};
};

TEST_F(RunSweep, TakesOnlyUnheldDirectoriesOfItsShapeOlderThanTheGracePeriod) {
  CreateDirectoryW(own_.c_str(), nullptr);
  make_old(own_);
  make_stale(L"run_2");
  make_stale(L"run_3~sweep-9-AAAAAAAAAAA");  // a sweep stopped before it was done
  const std::wstring held = make_stale(L"run_4");
  CreateDirectoryW((directory_ + L"\\run_5").c_str(), nullptr);  // young
  write_file(directory_ + L"\\run_6", "a file of the shape");
  make_old(directory_ + L"\\run_6");
  make_stale(L"walk_7");
  make_stale(L"run_8~work-9-AAAAAAAAAAA");
  const std::wstring outside = make_stale(L"outside");
  const bool link_made = make_unix_directory_link(directory_ + L"\\run_9", outside);
  // Held as a live run holds its directory.
  const HANDLE hold = CreateFileW(held.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);

  sweep();
  CloseHandle(hold);
  std::vector<std::wstring> expected = {L"outside", L"run_1", L"run_4", L"run_5", L"run_6", L"run_8~work-9-AAAAAAAAAAA",
                                        L"walk_7"};
  if (link_made) expected.insert(expected.begin() + 6, L"run_9");
  EXPECT_EQ(sorted_names_in(directory_), expected);
  EXPECT_EQ(files_below(held).size(), 4u) << "a held directory is left whole";
  EXPECT_EQ(files_below(outside).size(), 4u) << "a link is never entered";
}

TEST_F(RunSweep, SweepsNothingUnlessItsShapeIsPerRunAndFitsItsOwnName) {
  make_stale(L"run_2");
  run_directory_shape fixed{};
  ASSERT_TRUE(make_run_directory_shape((directory_ + L"\\run_2").c_str(), {nullptr, nullptr}, fixed));
  sweep_run_directories(fixed, (directory_ + L"\\run_3").c_str(), stop_);
  // Its own name "run_x" is no name of its spec: the shape is not to be trusted.
  sweep_run_directories(shape_, (directory_ + L"\\run_x").c_str(), stop_);
  EXPECT_EQ(sorted_names_in(directory_), std::vector<std::wstring>{L"run_2"});
  sweep();
  EXPECT_TRUE(sorted_names_in(directory_).empty());
}

// The clock is one minute on: the leftover of a stopped sweep, emptied in part, was written to
// just now (and under Wine that makes it young).
DWORD stop_after_deletions = 0;
std::size_t files_deleted = 0;
std::atomic<bool>* stop_to_set = nullptr;
BOOL WINAPI counting_delete(LPCWSTR path) {
  if (--stop_after_deletions == 0) stop_to_set->store(true);
  const BOOL deleted = real_windows_api.DeleteFileW(path);
  if (deleted) ++files_deleted;
  return deleted;
}
void WINAPI clock_a_minute_on(LPFILETIME time) {
  real_windows_api.GetSystemTimeAsFileTime(time);
  *time = as_file_time(as_number(*time) + sweep_grace_period);
}

// Stopped between two steps, the sweep leaves the rest under its own name, with what it has not
// reached yet; a later sweep takes that up and finishes it.
TEST_F(RunSweep, StopsAtTheNextStepAndALaterSweepFinishes) {
  const std::wstring stale = make_stale(L"run_2");
  for (int i = 0; i < 6; ++i) write_file(stale + L"\\file" + std::to_wstring(i) + L".txt", "more");
  make_old(stale);
  stop_after_deletions = 3;
  files_deleted = 0;
  stop_to_set = &stop_;
  {
    const auto deletion = override_win(win.DeleteFileW, counting_delete);
    sweep();
  }
  EXPECT_EQ(stop_after_deletions, 0u) << "no deletion after the stop";
  const std::vector<std::wstring> left = sorted_names_in(directory_);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(L"run_2~sweep-" + std::to_wstring(GetCurrentProcessId()) + L"-", 0), 0u) << narrow(left[0]);
  EXPECT_GE(files_deleted, 2u) << "a read-only file takes two attempts";
  EXPECT_EQ(files_below(directory_ + L"\\" + left[0]).size(), 10u - files_deleted);

  stop_ = false;
  const auto later = override_win(win.GetSystemTimeAsFileTime, clock_a_minute_on);
  sweep();
  EXPECT_TRUE(sorted_names_in(directory_).empty());
}

// A listing chosen entry by entry, with the creation times the grace period is judged by.
struct listed_entry {
  std::wstring name;
  std::uint64_t created;
};
std::vector<listed_entry> listing;
std::size_t listing_read = 0;
std::vector<std::wstring> taken;  // directories the sweep opened to take
constexpr std::uint64_t chosen_now = 134416887033099729ULL;

void fill_entry(LPWIN32_FIND_DATAW found) {
  *found = {};
  const listed_entry& entry = listing[listing_read++];
  found->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
  found->ftCreationTime = as_file_time(entry.created);
  std::wcscpy(found->cFileName, entry.name.c_str());
}

HANDLE WINAPI chosen_first(LPCWSTR, FINDEX_INFO_LEVELS, LPVOID found, FINDEX_SEARCH_OPS, LPVOID, DWORD) {
  listing_read = 0;
  fill_entry(static_cast<LPWIN32_FIND_DATAW>(found));
  return reinterpret_cast<HANDLE>(0x5eed);
}
BOOL WINAPI chosen_next(HANDLE, LPWIN32_FIND_DATAW found) {
  if (listing_read == listing.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  fill_entry(found);
  return TRUE;
}
BOOL WINAPI chosen_close(HANDLE) { return TRUE; }
void WINAPI chosen_clock(LPFILETIME time) { *time = as_file_time(chosen_now); }
// Every attempt to take a directory is recorded and refused as a hold refuses it.
HANDLE WINAPI refused_take(LPCWSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  if (access & DELETE) taken.emplace_back(path);
  SetLastError(ERROR_SHARING_VIOLATION);
  return INVALID_HANDLE_VALUE;
}

struct chosen_world {
  scoped_win_override<decltype(win.FindFirstFileExW)> first = override_win(win.FindFirstFileExW, chosen_first);
  scoped_win_override<decltype(win.FindNextFileW)> next = override_win(win.FindNextFileW, chosen_next);
  scoped_win_override<decltype(win.FindClose)> close = override_win(win.FindClose, chosen_close);
  scoped_win_override<decltype(win.GetSystemTimeAsFileTime)> clock =
      override_win(win.GetSystemTimeAsFileTime, chosen_clock);
  scoped_win_override<decltype(win.CreateFileW)> take = override_win(win.CreateFileW, refused_take);
};

std::vector<std::wstring> names_taken(const std::wstring& directory) {
  std::vector<std::wstring> names;
  for (const std::wstring& path : taken) names.push_back(path.substr(directory.size() + 1));
  return names;
}

TEST_F(RunSweep, LeavesWhatIsYoungerThanTheGracePeriodByItsCreationTime) {
  listing = {{L"run_2", chosen_now - sweep_grace_period},
             {L"run_3", chosen_now - sweep_grace_period + 1},
             {L"run_4", chosen_now + sweep_grace_period},  // from the future: a clock set back
             {L"run_5", 0},
             {L"run_6", chosen_now}};
  taken.clear();
  const chosen_world world;
  sweep();
  EXPECT_EQ(names_taken(directory_), (std::vector<std::wstring>{L"run_2", L"run_5"}));
}

TEST_F(RunSweep, LooksAtABoundedNumberOfCandidatesPerStart) {
  listing.clear();
  for (int i = 2; i < 200; ++i) {
    listing.push_back({L"other_" + std::to_wstring(i), 0});
    listing.push_back({L"run_" + std::to_wstring(i), 0});
  }
  taken.clear();
  const chosen_world world;
  sweep();
  ASSERT_EQ(taken.size(), sweep_candidate_limit);
  EXPECT_EQ(names_taken(directory_).back(), L"run_" + std::to_wstring(1 + sweep_candidate_limit));
  EXPECT_EQ(listing_read, 2 * sweep_candidate_limit) << "the listing is read no further than the bound";
}

}  // namespace
