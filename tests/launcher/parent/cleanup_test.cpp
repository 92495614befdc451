// Removal of the target directory, and the console control handler.
//
// Wine delivers no console control events to a process without a console (ctest runs the tests
// with pipes, and the launcher is a GUI-subsystem program anyway), so these tests call
// console_control_handler themselves, from a thread of their own as the system would.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "deletion_observer.h"
#include "files/run_record.h"
#include "parent/cleanup.h"
#include "parent/launch.h"
#include "process_runner.h"
#include "sleeper_child.h"
#include "test_files.h"
#include "win_override.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The record of the run whose target the clean-up removes next.
std::unique_ptr<run_record> current_record;

// Hands the clean-up a fresh record of an unpack into `target` that created it.
void record_created_target(const std::wstring& target) {
  auto record = std::make_unique<run_record>(target.c_str());
  record->directory_created(target.c_str());
  cleanup_record.store(record.get());
  current_record = std::move(record);
}

// A target directory with a file in a sub-directory, freshly made for this test and recorded
// as created by the run, as the unpack records it; the clean-up is handed its record.
std::wstring populated_target() {
  const std::wstring target = per_test_directory() + L"\\onefile_target";
  remove_tree(target);
  CreateDirectoryW(target.c_str(), nullptr);
  record_created_target(target);
  CreateDirectoryW((target + L"\\sub").c_str(), nullptr);
  write_file(target + L"\\sub\\file.txt", "content");
  return target;
}

std::wstring extended(const std::wstring& path) { return L"\\\\?\\" + path; }

// Calls the walk makes, and the pauses between attempts; recorded from whichever thread of the
// removal makes them.
std::mutex recorded_lock;
std::vector<std::wstring> examined;       // paths given to GetFileAttributesW
std::vector<std::wstring> removed_directories;  // paths given to RemoveDirectoryW
std::vector<DWORD> pauses;

void record(std::vector<std::wstring>& calls, LPCWSTR path) {
  const std::lock_guard<std::mutex> guard(recorded_lock);
  calls.emplace_back(path);
}

DWORD WINAPI record_examined(LPCWSTR path) {
  record(examined, path);
  return real_windows_api.GetFileAttributesW(path);
}

BOOL WINAPI record_directory_removal(LPCWSTR path) {
  record(removed_directories, path);
  return real_windows_api.RemoveDirectoryW(path);
}

// Pauses are recorded, not waited out.
void WINAPI record_pause(DWORD milliseconds) {
  const std::lock_guard<std::mutex> guard(recorded_lock);
  pauses.push_back(milliseconds);
}

void reset_counts() {
  examined.clear();
  removed_directories.clear();
  pauses.clear();
}

std::size_t count_of(const std::vector<std::wstring>& paths, const std::wstring& path) {
  return static_cast<std::size_t>(std::count(paths.begin(), paths.end(), path));
}

// Every call of the walk that could touch the file system, recorded for one scope.
struct recorded_walk {
  scoped_win_override<decltype(win.GetFileAttributesW)> examine = override_win(win.GetFileAttributesW, record_examined);
  scoped_win_override<decltype(win.RemoveDirectoryW)> remove =
      override_win(win.RemoveDirectoryW, record_directory_removal);
  scoped_win_override<decltype(win.Sleep)> pause = override_win(win.Sleep, record_pause);
};

}  // namespace

TEST(Cleanup, RemovesTheTargetDirectoryWithOneAttempt) {
  const std::wstring target = populated_target();
  reset_counts();
  recorded_walk walk;
  cleanup_target(0);
  EXPECT_FALSE(directory_exists(target));
  EXPECT_EQ(count_of(removed_directories, extended(target)), 1u);
  EXPECT_EQ(count_of(removed_directories, extended(target + L"\\sub")), 1u);
  EXPECT_TRUE(pauses.empty());
}

// The parent holds its run directory until the clean-up, which lets it go first: a held
// directory could not be removed.
TEST(Cleanup, ReleasesTheRunDirectorysHoldBeforeItRemovesIt) {
  const std::wstring target = populated_target();
  run_directory_hold.store(CreateFileW(target.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_NE(run_directory_hold.load(), INVALID_HANDLE_VALUE);
  reset_counts();
  recorded_walk walk;
  cleanup_target(0);
  EXPECT_EQ(run_directory_hold.load(), nullptr);
  EXPECT_FALSE(directory_exists(target));
  EXPECT_TRUE(pauses.empty()) << "removed at the first attempt";
}

TEST(Cleanup, LeavesEverythingWhileItHasNoRecord) {
  const std::wstring target = populated_target();
  reset_counts();
  cleanup_record.store(nullptr);
  recorded_walk walk;
  cleanup_target(0);
  EXPECT_TRUE(examined.empty());
  EXPECT_TRUE(removed_directories.empty());
  EXPECT_TRUE(file_exists(target + L"\\sub\\file.txt"));
}

// A file held open without delete sharing keeps the directory: every attempt, with a pause
// after each check that finds the directory still there, then the clean-up gives up silently.
TEST(Cleanup, GivesUpAfterItsAttempts) {
  const std::wstring target = populated_target();
  const HANDLE held = CreateFileW((target + L"\\sub\\file.txt").c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  reset_counts();
  std::size_t removals = 0;
  {
    recorded_walk walk;
    cleanup_target(0);
    removals = count_of(removed_directories, extended(target));
  }
  CloseHandle(held);

  EXPECT_EQ(removals, static_cast<std::size_t>(removal_attempts));
  EXPECT_EQ(pauses, std::vector<DWORD>(removal_attempts - 1, removal_pause_ms));
  EXPECT_TRUE(file_exists(target + L"\\sub\\file.txt"));
  remove_tree(target);
}

// A file that a scanner holds for a while (its deletion refused with a sharing violation, the
// first three times, through the call table) goes at the fourth attempt, after a pause each
// time; the rest of the tree, on whichever of the removal's threads, goes at the first.
TEST(Cleanup, AFileRefusedForAWhileGoesAtALaterAttempt) {
  const std::wstring target = populated_target();
  for (int sub = 0; sub < 4; ++sub) {
    CreateDirectoryW((target + L"\\more" + std::to_wstring(sub)).c_str(), nullptr);
    write_file(target + L"\\more" + std::to_wstring(sub) + L"\\file.txt", "content");
  }
  static std::atomic<int> refusals;
  refusals = 0;
  reset_counts();
  {
    recorded_walk walk;
    const deletion_observer scanner([](const std::wstring& path) {
      if (path.find(L"\\sub\\file.txt") == std::wstring::npos || refusals >= 3) return true;
      ++refusals;
      return false;
    });
    cleanup_target(0);
  }
  EXPECT_FALSE(directory_exists(target));
  EXPECT_EQ(refusals.load(), 3);
  EXPECT_EQ(pauses, std::vector<DWORD>(3, removal_pause_ms));
  EXPECT_EQ(count_of(removed_directories, extended(target)), 4u) << "one removal of the target per attempt";
  EXPECT_EQ(count_of(removed_directories, extended(target + L"\\more0")), 1u) << "gone at the first attempt";
}

// Once the first attempt leaves nothing it was refused, the clean-up ends without a pause: a
// target already gone, or a file in its place (removed with the rest).
TEST(Cleanup, StopsAfterOneAttemptWhenNothingWasRefused) {
  const struct {
    const char* what;
    void (*prepare)(const std::wstring& target);
  } cases[] = {
      {"already removed", [](const std::wstring& target) { remove_tree(target); }},
      {"names a file", [](const std::wstring& target) { remove_tree(target), write_file(target, "x"); }},
  };
  for (const auto& c : cases) {
    const std::wstring target = populated_target();
    c.prepare(target);
    reset_counts();
    cleanup_result result = cleanup_result::gave_up;
    {
      recorded_walk walk;
      result = cleanup_target(0);
    }
    EXPECT_EQ(result, cleanup_result::removed) << c.what;
    EXPECT_TRUE(pauses.empty()) << c.what;
    EXPECT_EQ(count_of(examined, extended(target)), 1u) << c.what << ": one walk";
    EXPECT_EQ(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES) << c.what;
  }
}

// The walk gets the target's path in extended-length form, also for a path of 4095 units.
TEST(Cleanup, WalksTheTargetByItsExtendedLengthPath) {
  recorded_walk walk;
  record_created_target(L"C:\\nowhere\\short");
  reset_counts();
  cleanup_target(0);
  EXPECT_EQ(examined, std::vector<std::wstring>(1, L"\\\\?\\C:\\nowhere\\short"));

  const std::wstring longest = L"C:\\" + std::wstring(4092, L'x');
  record_created_target(longest);
  reset_counts();
  cleanup_target(0);
  EXPECT_EQ(examined, std::vector<std::wstring>(1, extended(longest)));
}

// Under Wine a Unix link to a file shows as a plain file and deleting it deletes what it points
// to; a link to an empty directory is removed with that directory. The clean-up leaves both, and
// the run directory that holds them, at once: no attempt could do better.
TEST(Cleanup, LeavesLinksAndWhatTheyPointToAtOnce) {
  const std::wstring target = populated_target();
  const std::wstring outside = per_test_directory() + L"\\outside";
  remove_tree(outside);
  CreateDirectoryW(outside.c_str(), nullptr);
  CreateDirectoryW((outside + L"\\empty").c_str(), nullptr);
  write_file(outside + L"\\keep.txt", "not the run's");
  if (!make_unix_link(target + L"\\sub\\filelink", outside + L"\\keep.txt")) GTEST_SKIP() << "needs Wine";
  ASSERT_TRUE(make_unix_link(target + L"\\emptylink", outside + L"\\empty"));
  reset_counts();
  cleanup_result result = cleanup_result::gave_up;
  {
    recorded_walk walk;
    result = cleanup_target(0);
  }
  EXPECT_EQ(result, cleanup_result::left_links);
  EXPECT_TRUE(pauses.empty());
  EXPECT_EQ(read_file(outside + L"\\keep.txt"), "not the run's");
  EXPECT_TRUE(directory_exists(outside + L"\\empty"));
  EXPECT_FALSE(file_exists(target + L"\\sub\\file.txt"));
  remove_tree(outside);
}

// The record that the run sequence hands over lives on after exit() has run the destructors of
// statics: a console event then still reads a whole record. Run in a process of its own, whose
// exit() runs a clean-up registered to come after the statics' destructors.
std::wstring written_by_the_run;  // made before the clean-up is registered, so destroyed after it

TEST(Cleanup, TheHandedRecordOutlivesExit) {
  const auto run = [] {
    const std::wstring target = per_test_directory() + L"\\existing";
    CreateDirectoryW(target.c_str(), nullptr);
    written_by_the_run = target + L"\\written.txt";
    std::atexit([] {
      const bool removed = cleanup_target(0) == cleanup_result::removed && !file_exists(written_by_the_run);
      std::fprintf(stderr, "%s\n", removed ? "removed" : "not removed");
      std::fflush(stderr);
      std::_Exit(0);
    });
    // An unpack into a directory that existed: the record lists what it wrote.
    run_record& record = hand_record_to_cleanup(target.c_str());
    write_file(written_by_the_run, "by the run");
    record.file_written(written_by_the_run.c_str());
    std::exit(0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "^removed\n$");
}

TEST(ConsoleControlHandler, CleansUpForTheFiveShutdownEventsOnly) {
  const struct {
    DWORD event;
    bool removes;
  } cases[] = {{CTRL_C_EVENT, true},     {CTRL_BREAK_EVENT, true}, {CTRL_CLOSE_EVENT, true},
               {3, false},               {4, false},               {CTRL_LOGOFF_EVENT, true},
               {CTRL_SHUTDOWN_EVENT, true}, {7, false},            {0x100, false}};
  for (const auto& c : cases) {
    const std::wstring target = populated_target();
    BOOL result = TRUE;
    std::thread([&] { result = console_control_handler(c.event); }).join();
    EXPECT_EQ(result, FALSE) << "event " << c.event;
    EXPECT_EQ(directory_exists(target), !c.removes) << "event " << c.event;
  }
}

TEST(ConsoleControlHandler, EventBeforeTheRecordIsHandedOverRemovesNothing) {
  const std::wstring target = populated_target();
  cleanup_record.store(nullptr);
  std::thread([] { console_control_handler(CTRL_C_EVENT); }).join();
  EXPECT_TRUE(file_exists(target + L"\\sub\\file.txt"));
}

namespace {

// Starts the sleeper (built next to this test) and returns its process handle.
HANDLE start_sleeper(DWORD milliseconds, DWORD status) {
  const std::wstring executable = own_directory() + L"\\sleeper.exe";
  std::wstring line = L"sleeper " + std::to_wstring(milliseconds) + L" " + std::to_wstring(status);
  STARTUPINFOW startup = {sizeof startup};
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
    return nullptr;
  CloseHandle(started.hThread);
  return started.hProcess;
}

struct handled_child {
  BOOL handler_result;
  clock_type::duration handler_time;
  DWORD child_status;
};

// Runs the handler for an interrupt while `child` runs, as the system's handler thread would.
handled_child interrupt_with_running_child(HANDLE child) {
  child_process.store(child);
  handled_child outcome = {};
  const auto start = clock_type::now();
  std::thread([&] { outcome.handler_result = console_control_handler(CTRL_C_EVENT); }).join();
  outcome.handler_time = clock_type::now() - start;
  // The handler leaves the handle to the main thread, which takes it out and closes it.
  EXPECT_EQ(retire_child_process(), child);
  EXPECT_EQ(child_process.load(), nullptr);
  GetExitCodeProcess(child, &outcome.child_status);
  CloseHandle(child);
  return outcome;
}

}  // namespace

TEST(ConsoleControlHandler, ChildEndingWithinTheGracePeriodIsNotEnded) {
  const std::wstring target = populated_target();
  const HANDLE child = start_sleeper(1000, 7);
  ASSERT_NE(child, nullptr);
  const handled_child outcome = interrupt_with_running_child(child);
  EXPECT_EQ(outcome.handler_result, FALSE);
  EXPECT_EQ(outcome.child_status, 7u);
  EXPECT_LT(outcome.handler_time, std::chrono::milliseconds(4500));
  EXPECT_FALSE(directory_exists(target));
}

TEST(ConsoleControlHandler, ChildIgnoringTheEventIsEndedAfterTheGracePeriod) {
  const std::wstring target = populated_target();
  const HANDLE child = start_sleeper(60000, 7);
  ASSERT_NE(child, nullptr);
  const handled_child outcome = interrupt_with_running_child(child);
  EXPECT_EQ(outcome.handler_result, FALSE);
  EXPECT_EQ(outcome.child_status, forced_child_exit_code);
  EXPECT_EQ(outcome.child_status, 0xC000013Au);
  EXPECT_GE(outcome.handler_time, std::chrono::milliseconds(4900));
  EXPECT_LT(outcome.handler_time, std::chrono::milliseconds(9000));
  EXPECT_FALSE(directory_exists(target));
}

namespace {

DWORD sleeper_status = 0;
LPWSTR WINAPI sleeper_command_line() {
  static std::wstring line;
  line = L"anything 50 " + std::to_wstring(sleeper_status);
  return line.data();
}
BOOL WINAPI unreadable_exit_code(HANDLE, LPDWORD) { return FALSE; }


}  // namespace

// launch_child against the sleeper in place of the launcher's own executable: the child's
// status comes back as a full 32-bit value, and the directory is removed after the wait.
TEST(LaunchChild, ReturnsTheChildsStatusAndRemovesTheTarget) {
  auto executable = override_win(win.GetModuleFileNameW, sleeper_module_path);
  auto line = override_win(win.GetCommandLineW, sleeper_command_line);
  for (DWORD status : {0u, 7u, 256u, 0xC0000005u, 0xFFFFFFFFu}) {
    const std::wstring target = populated_target();
    sleeper_status = status;
    EXPECT_EQ(launch_child(no_candidates), status);
    EXPECT_EQ(child_process.load(), nullptr);
    EXPECT_FALSE(directory_exists(target)) << status;
  }
  auto exit_code = override_win(win.GetExitCodeProcess, unreadable_exit_code);
  populated_target();
  EXPECT_EQ(launch_child(no_candidates), unreadable_child_status);
}
