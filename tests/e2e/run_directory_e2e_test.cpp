// A default-mode launcher's run directory over its life, with real launchers: a parent ended
// by force takes its application with it and leaves its directory, which a later start sweeps
// once the grace period is over, also when its application ends at once; a live run's
// directory, a file, a directory of another shape and a young one survive another run's sweep;
// links in a run directory cost nothing outside it, at its clean-up or at any later sweep; and a
// spec whose last level has no literal text sweeps nothing.
//
// Every test gives its launches a temporary directory of its own (TMP and TEMP), so that only
// its own runs meet there; the report module's reports and release files lie apart from it.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../reliability/names_in.h"
#include "module_report.h"
#include "process_runner.h"
#include "test_files.h"
#include "test_security.h"

namespace {

// Long enough for a start's sweep, which begins half a second after its child, and its steps.
constexpr DWORD sweep_wait_ms = 20000;
// When the sweep begins after the child's start (parent/run_sweep.h).
constexpr DWORD sweep_start_delay_ms = 500;
constexpr DWORD poll_ms = 50;

// Polls `done` until it holds or sweep_wait_ms have passed; returns whether it held.
template <typename Condition>
bool eventually(Condition done) {
  for (DWORD waited = 0; waited < sweep_wait_ms; waited += poll_ms) {
    if (done()) return true;
    Sleep(poll_ms);
  }
  return done();
}

class RunDirectories : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const PROCESS_INFORMATION& started : started_) {
      TerminateProcess(started.hProcess, 0xDEAD);
      WaitForSingleObject(started.hProcess, 5000);
      CloseHandle(started.hProcess);
      CloseHandle(started.hThread);
    }
    remove_tree(temp_);
    remove_tree(reports_);
  }

  std::wstring report_path(int run) const { return reports_ + L"\\report" + std::to_wstring(run) + L".txt"; }
  std::wstring release_path(int run) const { return reports_ + L"\\release" + std::to_wstring(run); }

  // The environment of run `run` of a launcher in this test's temporary directory; with `waits`,
  // its application waits for its release file after it reported.
  process_options options_of(int run, bool waits) const {
    process_options options;
    options.set_environment = {{L"TMP", temp_}, {L"TEMP", temp_}, {L"ZOBRIN_TEST_REPORT", report_path(run)}};
    if (waits) options.set_environment.push_back({L"ZOBRIN_TEST_WAIT_FOR", release_path(run)});
    options.remove_environment = {L"ZOBRIN_ONEFILE_PARENT", L"ZOBRIN_ONEFILE_CHILD", L"ZOBRIN_ONEFILE_TIME_US",
                                  L"ZOBRIN_ONEFILE_RANDOM"};
    return options;
  }

  // Starts the launcher `image` (the report launcher by default) as run `run`: its application
  // reports and then waits for its release file. Returns once the application runs.
  PROCESS_INFORMATION start(int run, const wchar_t* image = L"e2e_report.exe") {
    started_.push_back(
        start_process(own_directory() + L"\\" + image, join_command_line({L"report"}), options_of(run, true)));
    EXPECT_NE(started_.back().hProcess, nullptr);
    EXPECT_TRUE(eventually([&] { return file_exists(report_path(run)); })) << "run " << run << " never ran";
    return started_.back();
  }

  // Runs the launcher `image` as run `run` with an application that ends at once, as a
  // command-line tool does; returns its exit status.
  DWORD run_at_once(int run, const wchar_t* image = L"e2e_report.exe") {
    const PROCESS_INFORMATION started =
        start_process(own_directory() + L"\\" + image, join_command_line({L"report"}), options_of(run, false));
    EXPECT_NE(started.hProcess, nullptr);
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 30000), WAIT_OBJECT_0);
    DWORD status = 0xDEAD;
    GetExitCodeProcess(started.hProcess, &status);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    return status;
  }

  // A directory as a killed run of the report launcher leaves it, two minutes old.
  std::wstring make_stale(const std::wstring& name) const {
    const std::wstring path = temp_ + L"\\" + name;
    EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    write_file(path + L"\\main.dll", "left by a run");
    make_older(path, 2 * filetime_minute);
    return path;
  }

  // Lets run `run` end and returns its exit status.
  DWORD finish(int run, const PROCESS_INFORMATION& started) {
    write_file(release_path(run), "");
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 30000), WAIT_OBJECT_0);
    DWORD status = 0xDEAD;
    GetExitCodeProcess(started.hProcess, &status);
    return status;
  }

  std::wstring run_directory(int run) const {
    const std::wstring module = read_report(report_path(run)).one("module_path");
    return module.substr(0, module.find_last_of(L'\\'));
  }

  const std::wstring temp_ = make_scratch_directory(L"runs");
  const std::wstring reports_ = make_scratch_directory(L"reports");
  std::vector<PROCESS_INFORMATION> started_;
};

TEST_F(RunDirectories, AParentEndedByForceTakesItsApplicationAlongAndALaterStartSweepsItsDirectory) {
  const PROCESS_INFORMATION killed = start(1);
  const std::wstring left = run_directory(1);
  const DWORD application_id = std::stoul(read_report(report_path(1)).one("process_id"));
  const HANDLE application = OpenProcess(SYNCHRONIZE, FALSE, application_id);
  ASSERT_NE(application, nullptr);
  ASSERT_TRUE(TerminateProcess(killed.hProcess, 0xDEAD));
  EXPECT_EQ(WaitForSingleObject(application, 1000), WAIT_OBJECT_0) << "the application outlived its launcher";
  CloseHandle(application);
  EXPECT_TRUE(directory_exists(left)) << "a parent ended by force cleans up nothing";

  // Once the grace period is over for it, the next start of the same launcher takes it.
  make_older(left, 2 * filetime_minute);
  const PROCESS_INFORMATION next = start(2);
  EXPECT_TRUE(eventually([&] { return !directory_exists(left); })) << "the next start left " << narrow(left);
  EXPECT_EQ(finish(2, next), 0u);
  EXPECT_TRUE(names_in(temp_).empty()) << names_in(temp_).size() << " names left";
}

// Each run sweeps once, with one listing: the live run's own sweep is seen through first (it
// takes a first stale directory), so that what the test lays out afterwards meets the second
// run's sweep alone.
TEST_F(RunDirectories, ALiveRunsDirectorySurvivesAnotherRunsSweep) {
  const PROCESS_INFORMATION live = start(1);
  const std::wstring live_directory = run_directory(1);
  const std::wstring first_stale = make_stale(L"onefile_1_123456_AAAAAAAAAAA");
  ASSERT_TRUE(eventually([&] { return !directory_exists(first_stale); })) << "the live run swept nothing";

  // What the second run's sweep takes (to tell that it ran), and what it must leave.
  make_older(live_directory, 2 * filetime_minute);
  const std::wstring stale = make_stale(L"onefile_2_123456_AAAAAAAAAAA");
  const std::wstring file = temp_ + L"\\onefile_3_123456_BBBBBBBBBBB";
  const std::wstring other_shape = make_stale(L"onefile_4_123456");
  const std::wstring young = temp_ + L"\\onefile_5_123456_CCCCCCCCCCC";
  write_file(file, "a file of the shape");
  make_older(file, 2 * filetime_minute);
  ASSERT_TRUE(CreateDirectoryW(young.c_str(), nullptr));

  const PROCESS_INFORMATION sweeping = start(2);
  EXPECT_TRUE(eventually([&] { return !directory_exists(stale); })) << "the second run swept nothing";
  EXPECT_EQ(finish(2, sweeping), 0u);
  EXPECT_TRUE(directory_exists(live_directory));
  EXPECT_EQ(WaitForSingleObject(live.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the live run was disturbed";
  EXPECT_TRUE(file_exists(file));
  EXPECT_TRUE(directory_exists(other_shape));
  EXPECT_TRUE(directory_exists(young));
  EXPECT_EQ(finish(1, live), 0u);
  EXPECT_FALSE(directory_exists(live_directory));
}

// A command-line tool's application ends at once: its start sweeps all the same, beside its
// own clean-up, before the parent ends.
TEST_F(RunDirectories, AStartWhoseApplicationEndsAtOnceSweepsToo) {
  const std::wstring stale = make_stale(L"onefile_1_123456_AAAAAAAAAAA");
  EXPECT_EQ(run_at_once(1), 0u);
  EXPECT_FALSE(directory_exists(stale));
  EXPECT_TRUE(names_in(temp_).empty()) << names_in(temp_).size() << " names left";
}

// Under Wine a Unix link to a file shows as a plain file, and deleting it deletes what it points
// to; RemoveDirectoryW on a link to an empty directory removes that directory. Links put into a
// run directory while the application runs cost nothing outside it: its clean-up leaves them
// with the directory, the next start's sweep takes what it can and keeps the rest under a name
// of its own, and no later start touches that again.
TEST_F(RunDirectories, NoRemovalReachesThroughALink) {
  const std::wstring outside = reports_ + L"\\outside";
  ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((outside + L"\\empty").c_str(), nullptr));
  write_file(outside + L"\\keep.txt", "the user's");
  const PROCESS_INFORMATION run = start(1);
  const std::wstring directory = run_directory(1);
  if (!make_unix_link(directory + L"\\filelink.txt", outside + L"\\keep.txt")) GTEST_SKIP() << "needs Wine";
  ASSERT_TRUE(make_unix_link(directory + L"\\data\\emptylink", outside + L"\\empty"));
  EXPECT_EQ(finish(1, run), 0u);
  EXPECT_EQ(read_file(outside + L"\\keep.txt"), "the user's");
  EXPECT_TRUE(directory_exists(outside + L"\\empty"));
  EXPECT_TRUE(directory_exists(directory)) << "the links stay, and what holds them";
  EXPECT_FALSE(file_exists(directory + L"\\readme.txt")) << "the rest went";
  EXPECT_FALSE(directory_exists(directory + L"\\data\\nested"));

  make_older(directory, 2 * filetime_minute);
  EXPECT_EQ(run_at_once(2), 0u);
  const std::vector<std::wstring> left = names_in(temp_);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0].find(L"~kept-"), std::wstring::npos) << narrow(left[0]);
  EXPECT_EQ(read_file(outside + L"\\keep.txt"), "the user's");
  EXPECT_TRUE(directory_exists(outside + L"\\empty"));

  make_older(temp_ + L"\\" + left[0], 2 * filetime_minute);
  EXPECT_EQ(run_at_once(3), 0u);
  EXPECT_EQ(names_in(temp_), left) << "never taken again";
  EXPECT_EQ(read_file(outside + L"\\keep.txt"), "the user's");
}

// A launcher built with --path-spec {TEMP}\{RANDOM} has names that another program's
// directories have too: it sweeps nothing, not even once its application has run long enough.
TEST_F(RunDirectories, ALastLevelWithoutLiteralTextSweepsNothing) {
  const std::wstring others = make_stale(L"AbCdEfGhIjK");
  const PROCESS_INFORMATION run = start(1, L"e2e_random_spec.exe");
  Sleep(sweep_start_delay_ms + 1000);
  EXPECT_EQ(finish(1, run), 0u);
  EXPECT_EQ(run_at_once(2, L"e2e_random_spec.exe"), 0u);
  EXPECT_TRUE(file_exists(others + L"\\main.dll"));
  EXPECT_EQ(names_in(temp_), std::vector<std::wstring>{L"AbCdEfGhIjK"});
}

// The run directory grants no one but the running account, SYSTEM and the Administrators
// group anything, and the run goes on in it. Under Wine it reads back as the account's with
// the account and SYSTEM alone: Wine drops the Administrators entry and the protection, which it
// cannot keep as Unix permission bits.
TEST_F(RunDirectories, ARunDirectoryIsPrivateToItsAccount) {
  const PROCESS_INFORMATION run = start(1);
  const read_descriptor read = read_directory_descriptor(run_directory(1));
  ASSERT_TRUE(read.read);
  const std::wstring account = running_account_sid();
  EXPECT_EQ(read.owner, account);
  EXPECT_TRUE(read.denied.empty());
  for (const std::wstring& sid : read.allowed)
    EXPECT_TRUE(is_private_directory_principal(sid, account)) << narrow(read.sddl);
  EXPECT_NE(std::find(read.allowed.begin(), read.allowed.end(), account), read.allowed.end()) << narrow(read.sddl);
  EXPECT_EQ(finish(1, run), 0u);
}

}  // namespace
