// The sweep: what it takes and what it leaves on a real file system (a held directory, one too
// young, a file, a link, other names, its own directory), the verdict on each candidate, its
// grace period and its bound against a chosen clock and a chosen listing, its stop between any
// two steps, a shape without literal text, the evidence a candidate must carry, links it can
// never remove (kept, and never taken again), candidates whose paths do not fit, and that it
// never waits on a directory someone holds.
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
#include "deletion_observer.h"
#include "process_runner.h"
#include "test_files.h"
#include "test_security.h"
#include "win_override.h"

namespace {

void make_old(const std::wstring& path) { make_older(path, 2 * sweep_grace_period); }

std::vector<std::wstring> sorted_names_in(const std::wstring& directory) {
  std::vector<std::wstring> names = names_in(directory);
  std::sort(names.begin(), names.end());
  return names;
}

bool starts_with(const std::wstring& text, const std::wstring& prefix) { return text.rfind(prefix, 0) == 0; }

class RunSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(make_shape(L"\\run_{PID}", shape_));
    CreateDirectoryW(own_.c_str(), nullptr);
    prepare_private_directories(trusted_, own_.c_str());
    read_own_descriptor(own_.c_str(), own_descriptor_);
    ASSERT_NE(own_descriptor_.length, 0u);
  }
  void TearDown() override { remove_tree(directory_); }

  bool make_shape(const std::wstring& last_level, run_directory_shape& shape) const {
    return make_run_directory_shape((directory_ + last_level).c_str(), {nullptr, nullptr}, shape);
  }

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

  void sweep(const run_directory_shape& shape, const std::wstring& target) {
    sweep_run_directories({shape, target.c_str(), trusted_, own_descriptor_}, stop_, list_);
  }
  void sweep() { sweep(shape_, own_); }

  // The verdict on the candidate whose name begins with `name`, as the last sweep listed it.
  sweep_verdict verdict_on(const std::wstring& name) const {
    for (std::size_t i = 0; i < list_.count; ++i)
      if (starts_with(list_.candidates[i].name, name)) return list_.candidates[i].verdict;
    return sweep_verdict::not_of_shape;
  }

  const std::wstring directory_ = make_scratch_directory(L"sweep");
  const std::wstring own_ = directory_ + L"\\run_1";
  run_directory_shape shape_{};
  private_directories trusted_{};
  own_descriptor own_descriptor_{};
  std::atomic<bool> stop_{false};
  sweep_list list_{};
};

TEST_F(RunSweep, TakesOnlyUnheldDirectoriesOfItsShapeOlderThanTheGracePeriod) {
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
  const bool link_made = make_unix_link(directory_ + L"\\run_9", outside);
  make_stale(L"run_10~kept-9-AAAAAAAAAAA");  // what a sweep found it cannot remove
  // Held as a live run holds its directory.
  const HANDLE hold = CreateFileW(held.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);

  sweep();
  CloseHandle(hold);
  std::vector<std::wstring> expected = {L"outside", L"run_1", L"run_10~kept-9-AAAAAAAAAAA", L"run_4", L"run_5",
                                        L"run_6", L"run_8~work-9-AAAAAAAAAAA", L"walk_7"};
  if (link_made) expected.insert(expected.begin() + 7, L"run_9");
  EXPECT_EQ(sorted_names_in(directory_), expected);
  EXPECT_EQ(files_below(held).size(), 4u) << "a held directory is left whole";
  EXPECT_EQ(files_below(outside).size(), 4u) << "a link is never entered";
  EXPECT_EQ(list_.count, 3u) << "a link, a file and a young directory are no candidates";
  EXPECT_EQ(verdict_on(L"run_2"), sweep_verdict::removed);
  EXPECT_EQ(verdict_on(L"run_3"), sweep_verdict::removed);
  EXPECT_EQ(verdict_on(L"run_4"), sweep_verdict::held);
}

// The verdict on a listed name before anything is opened.
TEST_F(RunSweep, JudgesListedNamesByShapeOwnNameAndAge) {
  constexpr std::uint64_t now = 134416887033099729ULL;
  const struct {
    const wchar_t* name;
    std::uint64_t created;
    sweep_verdict expected;
  } cases[] = {
      {L"run_2", now - sweep_grace_period, sweep_verdict::candidate},
      {L"run_2", now - sweep_grace_period + 1, sweep_verdict::young},
      {L"run_2", now + 1, sweep_verdict::young},  // from the future: a clock set back
      {L"run_2", 0, sweep_verdict::candidate},
      {L"run_1", 0, sweep_verdict::own},
      {L"run_2~sweep-17-AAAAAAAAAAA", 0, sweep_verdict::candidate},
      {L"run_2~kept-17-AAAAAAAAAAA", 0, sweep_verdict::not_of_shape},
      {L"run_2~sweep-17-AAAA", 0, sweep_verdict::not_of_shape},
      {L"run_x", 0, sweep_verdict::not_of_shape},
      {L"Run_2", 0, sweep_verdict::not_of_shape},
  };
  for (const auto& c : cases) {
    std::size_t original_length = 0;
    EXPECT_EQ(judge_listed_name(shape_, c.name, L"run_1", c.created, now, original_length), c.expected)
        << narrow(c.name) << " " << c.created;
  }
}

// A shape that is not per-run, that has no literal text of its own ({PID} alone: any directory
// named by digits, an installer's %TEMP%\4711 say), or that its own name does not fit, sweeps
// nothing.
TEST_F(RunSweep, SweepsNothingUnlessItsShapeIsPerRunWithLiteralTextAndFitsItsOwnName) {
  make_stale(L"run_2");
  make_stale(L"4711");
  make_stale(L"AbCdEfGhIjK");
  run_directory_shape fixed{};
  ASSERT_TRUE(make_shape(L"\\run_2", fixed));
  sweep(fixed, directory_ + L"\\run_3");
  for (const wchar_t* level : {L"\\{PID}", L"\\{RANDOM}"}) {
    run_directory_shape groups_alone{};
    ASSERT_TRUE(make_shape(level, groups_alone));
    EXPECT_TRUE(groups_alone.per_run);
    sweep(groups_alone, directory_ + (level[2] == L'P' ? L"\\4712" : L"\\XbCdEfGhIjK"));
    EXPECT_EQ(list_.count, 0u) << narrow(level);
  }
  // Its own name "run_x" is no name of its spec: the shape is not to be trusted.
  sweep(shape_, directory_ + L"\\run_x");
  EXPECT_EQ(sorted_names_in(directory_), (std::vector<std::wstring>{L"4711", L"AbCdEfGhIjK", L"run_1", L"run_2"}));
  sweep();
  EXPECT_EQ(sorted_names_in(directory_), (std::vector<std::wstring>{L"4711", L"AbCdEfGhIjK", L"run_1"}));
}

// The clock is one minute on: the leftover of a stopped sweep, emptied in part, was written to
// just now (and under Wine that makes it young).
// The deletion at which the stop is set, and deletions of other files after it (the step that
// saw the stop may try its own file once more, after clearing its attributes).
DWORD stop_after_deletions = 0;
std::atomic<bool>* stop_to_set = nullptr;
std::wstring stopped_at;
int deletions_after_stop = 0;
bool counting_delete(const std::wstring& path) {
  if (stop_to_set->load()) {
    if (path != stopped_at) ++deletions_after_stop;
  } else if (--stop_after_deletions == 0) {
    stop_to_set->store(true);
    stopped_at = path;
  }
  return true;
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
  stop_to_set = &stop_;
  deletions_after_stop = 0;
  {
    const deletion_observer deletions(counting_delete);
    sweep();
  }
  EXPECT_EQ(stop_after_deletions, 0u);
  EXPECT_EQ(deletions_after_stop, 0) << "no other deletion after the stop";
  EXPECT_EQ(verdict_on(L"run_2"), sweep_verdict::stopped);
  const std::vector<std::wstring> left = sorted_names_in(directory_);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(starts_with(left[1], L"run_2~sweep-" + std::to_wstring(GetCurrentProcessId()) + L"-")) << narrow(left[1]);
  // Three attempts: three files, or two when one was read-only (its second attempt after its
  // attributes were cleared).
  const std::size_t remaining = files_below(directory_ + L"\\" + left[1]).size();
  EXPECT_GE(remaining, 10u - 3u);
  EXPECT_LE(remaining, 10u - 2u);

  stop_ = false;
  const auto later = override_win(win.GetSystemTimeAsFileTime, clock_a_minute_on);
  sweep();
  EXPECT_EQ(verdict_on(L"run_2"), sweep_verdict::removed);
  EXPECT_EQ(sorted_names_in(directory_), std::vector<std::wstring>{L"run_1"});
}

// Under Wine a Unix link to a file shows as a plain file, and deleting it deletes its target: a
// killed run's directory holding one keeps it, is renamed "~kept-" once, and no later sweep
// takes it again. A link to an empty directory, which Wine's RemoveDirectoryW would remove,
// stays as well.
TEST_F(RunSweep, KeepsWhatHoldsLinksItCannotRemoveAndNeverTakesItAgain) {
  const std::wstring outside = directory_ + L"\\outside";
  CreateDirectoryW(outside.c_str(), nullptr);
  CreateDirectoryW((outside + L"\\empty").c_str(), nullptr);
  write_file(outside + L"\\keep.txt", "not the run's");
  const std::wstring stale = make_stale(L"run_2");
  if (!make_unix_link(stale + L"\\data\\file_link.txt", outside + L"\\keep.txt")) GTEST_SKIP() << "needs Wine";
  ASSERT_TRUE(make_unix_link(stale + L"\\empty_link", outside + L"\\empty"));
  make_old(stale);

  sweep();
  EXPECT_EQ(verdict_on(L"run_2"), sweep_verdict::kept);
  EXPECT_EQ(read_file(outside + L"\\keep.txt"), "not the run's");
  EXPECT_TRUE(directory_exists(outside + L"\\empty"));
  std::vector<std::wstring> left = sorted_names_in(directory_);
  ASSERT_EQ(left.size(), 3u);
  const std::wstring kept = left[2];
  EXPECT_TRUE(starts_with(kept, L"run_2~kept-" + std::to_wstring(GetCurrentProcessId()) + L"-")) << narrow(kept);
  EXPECT_EQ(files_below(directory_ + L"\\" + kept), std::vector<std::wstring>{L"data\\file_link.txt"})
      << "everything else went";

  make_old(directory_ + L"\\" + kept);
  sweep();
  EXPECT_EQ(list_.count, 0u);
  EXPECT_EQ(sorted_names_in(directory_), left) << "nothing renamed again";
  EXPECT_EQ(read_file(outside + L"\\keep.txt"), "not the run's");
}

// A file that something holds open keeps its directory: the first sweep leaves it under its
// own name for one more try, the next one that still cannot remove it keeps it.
TEST_F(RunSweep, TriesADirectoryRefusedOnceOnlyOnceMore) {
  const std::wstring stale = make_stale(L"run_2");
  const HANDLE open_file = CreateFileW((stale + L"\\main.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open_file, INVALID_HANDLE_VALUE);
  sweep();
  EXPECT_EQ(verdict_on(L"run_2"), sweep_verdict::refused);
  const std::vector<std::wstring> left = sorted_names_in(directory_);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(starts_with(left[1], L"run_2~sweep-")) << narrow(left[1]);
  make_old(directory_ + L"\\" + left[1]);
  sweep();
  EXPECT_EQ(verdict_on(L"run_2"), sweep_verdict::kept);
  CloseHandle(open_file);
  EXPECT_TRUE(starts_with(sorted_names_in(directory_)[1], L"run_2~kept-"));
}

// A directory of the shape that another account owns, or whose descriptor is not the protected
// one this run's own directory reads back with, is no launcher's: it stays. Windows keeps
// descriptors as written, which Wine cannot show: through the call table.
std::wstring served_candidate;
NTSTATUS WINAPI serve_candidate_descriptor(HANDLE handle, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR out,
                                           ULONG length, PULONG needed) {
  served_descriptor = descriptor_from_sddl(served_candidate);
  return serve_descriptor(handle, information, out, length, needed);
}

TEST_F(RunSweep, TakesOnlyWhatCarriesALaunchersOwnerAndDescriptor) {
  const std::wstring account = running_account_sid();
  const std::wstring as_written = L"D:P(A;OICI;FA;;;" + account + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  const std::vector<unsigned char> own = descriptor_from_sddl(L"O:" + account + as_written);
  std::copy(own.begin(), own.end(), own_descriptor_.bytes);
  own_descriptor_.length = static_cast<ULONG>(own.size());
  const auto query = override_win(win.NtQuerySecurityObject, serve_candidate_descriptor);
  const struct {
    std::wstring descriptor;
    sweep_verdict expected;
  } cases[] = {
      {L"O:S-1-5-21-7-8-9-1001" + as_written, sweep_verdict::foreign_owner},
      {L"O:" + account + L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;" + account + L")", sweep_verdict::other_descriptor},
      {L"O:" + account + as_written, sweep_verdict::removed},
  };
  int run = 2;
  for (const auto& c : cases) {
    const std::wstring name = L"run_" + std::to_wstring(run++);
    const std::wstring stale = make_stale(name);
    served_candidate = c.descriptor;
    sweep();
    EXPECT_EQ(verdict_on(name), c.expected) << narrow(c.descriptor);
    EXPECT_EQ(directory_exists(stale), c.expected != sweep_verdict::removed) << narrow(c.descriptor);
  }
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

// A candidate whose path, or the name the sweep would give it, does not fit the launcher's
// buffers (a target near the capacity, a candidate with more digits than the run's own name) is
// passed over: the sweep goes on and never ends the process.
TEST_F(RunSweep, PassesOverACandidateThatDoesNotFit) {
  const std::wstring parent = L"C:\\" + std::wstring(path_capacity - 20, L'x');
  run_directory_shape shape{};
  ASSERT_TRUE(make_run_directory_shape((parent + L"\\run_{PID}").c_str(), {nullptr, nullptr}, shape));
  listing = {{L"run_2", 0}, {L"run_1234567890123", 0}, {L"run_3", 0}};
  taken.clear();
  const chosen_world world;
  sweep(shape, parent + L"\\run_1");
  ASSERT_EQ(list_.count, 3u);
  EXPECT_EQ(list_.candidates[0].verdict, sweep_verdict::too_long) << "its swept name would not fit";
  EXPECT_EQ(list_.candidates[1].verdict, sweep_verdict::too_long) << "its path would not fit";
  EXPECT_EQ(list_.candidates[2].verdict, sweep_verdict::too_long);
  EXPECT_TRUE(taken.empty());
}

// A directory that someone holds is passed over at once: the sweep never waits for a hold to
// end, before its rename or after it, so that a stop reaches it within a step. The opens that a
// hold refuses, and the pauses, through the call table.
std::size_t pauses = 0;
void WINAPI count_pause(DWORD) { ++pauses; }
HANDLE WINAPI held_after_rename(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE model) {
  if (std::wstring(path).find(L"~sweep-") != std::wstring::npos) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  return real_windows_api.CreateFileW(path, access, share, security, disposition, flags, model);
}

TEST_F(RunSweep, NeverWaitsOnADirectorySomeoneHolds) {
  const std::wstring held = make_stale(L"run_2");
  make_stale(L"run_3");
  const HANDLE hold = CreateFileW(held.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  pauses = 0;
  {
    const auto pause = override_win(win.Sleep, count_pause);
    const auto open = override_win(win.CreateFileW, held_after_rename);
    sweep();
  }
  CloseHandle(hold);
  EXPECT_EQ(pauses, 0u);
  EXPECT_EQ(verdict_on(L"run_2"), sweep_verdict::held);
  EXPECT_EQ(verdict_on(L"run_3"), sweep_verdict::held) << "held by someone else once renamed";
}

}  // namespace
