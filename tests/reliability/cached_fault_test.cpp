// A cached launcher under faults that Wine cannot make, made through the call table: a cache
// this start may only read (read-only: Wine enforces no access rights), which is used when
// complete and never written, not its last-used mark and not a missing file; a cache owned by
// another account (Wine shows every file as the running account's), which is never run from
// nor written into; and the rename that publishes a cache refused (a scanner holding a file
// just written, another start publishing first).
//
// This program is a cached launcher itself: a template into which the build tool writes the
// reliability application with a cache below {TEMP}. Each run of `run_launcher` happens in a
// death test, with TMP and TEMP pointing at the test's own directory and the command line
// "<program> 7", so that the application's run_code ends the run with 7.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "expected_messages.h"
#include "launcher_in_death_test.h"
#include "names_in.h"
#include "cache/cache_directory.h"
#include "parent/cleanup.h"
#include "platform/platform.h"
#include "process_runner.h"
#include "test_files.h"
#include "test_security.h"

namespace {

constexpr int application_status = 7;

// Access that writes: refused, as on a cache of another user's or a read-only one.
constexpr DWORD writing_access = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA |
                                 FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | DELETE | WRITE_DAC | WRITE_OWNER;

void refuse_writing() {
  win.CreateFileW = +[](LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                        DWORD flags, HANDLE model) -> HANDLE {
    if (access & writing_access) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    return real_windows_api.CreateFileW(path, access, share, security, disposition, flags, model);
  };
  win.CreateDirectoryW = +[](LPCWSTR, LPSECURITY_ATTRIBUTES) -> BOOL {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  };
  win.MoveFileExW = +[](LPCWSTR, LPCWSTR, DWORD) -> BOOL {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  };
}

void no_fault() {}

[[noreturn]] void run_launcher_in(const std::wstring& temp, void (*inject)()) {
  run_launcher_started_as(L"cached_fault_tests.exe 7", temp, inject);
}

ULONGLONG last_write_time(const std::wstring& directory) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(directory.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// Sets the directory's last-write time, the cache's last-used mark, to 2020-01-01, long due for
// a refresh. A fixed time, because a death test's child runs the test body again up to its
// statement: every step before one must give the same state again.
void age_mark(const std::wstring& directory) {
  const HANDLE handle = CreateFileW(directory.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  constexpr ULONGLONG new_year_2020 = 132223104000000000;
  const FILETIME aged{static_cast<DWORD>(new_year_2020), static_cast<DWORD>(new_year_2020 >> 32)};
  EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &aged));
  CloseHandle(handle);
}

// The name of the one cache in `parent`, which holds nothing else but its index of directory
// times; empty (and a failure) otherwise.
std::wstring only_cache_in(const std::wstring& parent) {
  auto names = names_in(parent);
  std::sort(names.begin(), names.end());
  const bool alone = names.size() == 2 && names[1] == names[0] + L".times";
  EXPECT_TRUE(alone) << names.size() << " names, the first " << (names.empty() ? "none" : narrow(names[0]));
  return alone ? names[0] : std::wstring();
}

class ReadOnlyCache : public testing::Test {
 protected:
  // A first start with every right makes the cache; returns its directory.
  std::wstring make_cache() {
    EXPECT_EXIT(run_launcher_in(temp_, no_fault), testing::ExitedWithCode(application_status), "^$");
    const std::wstring parent = temp_ + L"\\zobrin_cached_fault";
    const std::wstring cache = only_cache_in(parent);
    return cache.empty() ? std::wstring() : parent + L"\\" + cache;
  }

  const std::wstring temp_ = per_test_directory();
};

TEST_F(ReadOnlyCache, ACompleteCacheRunsAndItsMarkIsNotRefreshed) {
  const std::wstring cache = make_cache();
  ASSERT_FALSE(cache.empty());
  age_mark(cache);
  const ULONGLONG mark = last_write_time(cache);
  EXPECT_EXIT(run_launcher_in(temp_, refuse_writing), testing::ExitedWithCode(application_status), "^$");
  EXPECT_EQ(last_write_time(cache), mark);
  // With every right the same start refreshes the due mark: the refusal above is what kept it.
  EXPECT_EXIT(run_launcher_in(temp_, no_fault), testing::ExitedWithCode(application_status), "^$");
  EXPECT_GT(last_write_time(cache), mark);
}

TEST_F(ReadOnlyCache, AMissingFileIsReportedAndNotWritten) {
  const std::wstring cache = make_cache();
  ASSERT_FALSE(cache.empty());
  const std::wstring notes = cache + L"\\data\\notes.txt";
  DeleteFileW(notes.c_str());
  ASSERT_FALSE(file_exists(notes));
  const std::string message = "^Error, couldn't complete cache directory '" + literal(narrow(cache)) +
                              "'\\. \\(\\[Error 5\\] " + literal(system_text(ERROR_ACCESS_DENIED)) + "\\)\n$";
  EXPECT_EXIT(run_launcher_in(temp_, refuse_writing), testing::ExitedWithCode(2), message);
  EXPECT_FALSE(file_exists(notes));
  EXPECT_EQ(files_below(cache), std::vector<std::wstring>{L"main.dll"});
}

// Every owner read names another account (served_descriptor).
void another_owner() { win.NtQuerySecurityObject = serve_descriptor; }

TEST_F(ReadOnlyCache, AnotherAccountsCacheIsNeverRunFromNorWrittenInto) {
  const std::wstring cache = make_cache();
  ASSERT_FALSE(cache.empty());
  const std::wstring notes = cache + L"\\data\\notes.txt";
  DeleteFileW(notes.c_str());
  ASSERT_FALSE(file_exists(notes));
  served_descriptor = descriptor_from_sddl(L"O:S-1-5-21-7-8-9-1001D:(A;OICI;FA;;;SY)");
  ASSERT_FALSE(served_descriptor.empty());
  EXPECT_EXIT(run_launcher_in(temp_, another_owner), testing::ExitedWithCode(2),
              "^Error, directory '" + literal(narrow(cache)) + "' is not private: another account owns it\\.\n$");
  EXPECT_FALSE(file_exists(notes));
}

// The rename that publishes a cache: refused `refusals` times with `error`, then the system's.
int refusals = 0;
DWORD refusal = ERROR_SUCCESS;

BOOL WINAPI refuse_publishing(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size) {
  if (kind == FileRenameInfo && refusals > 0) {
    --refusals;
    SetLastError(refusal);
    return FALSE;
  }
  return real_windows_api.SetFileInformationByHandle(file, kind, information, size);
}

// Publishing refused with ERROR_ACCESS_DENIED `times` times, as a scanner holding a file would,
// without the pauses between attempts.
void refuse_publishing_times(int times) {
  refusals = times;
  refusal = ERROR_ACCESS_DENIED;
  win.SetFileInformationByHandle = refuse_publishing;
  win.Sleep = +[](DWORD) {};
}
void refuse_publishing_briefly() { refuse_publishing_times(publish_attempts - 1); }
void refuse_publishing_for_good() { refuse_publishing_times(publish_attempts); }

// Another start seems to have published first, but its cache cannot be found afterwards.
void lose_the_race_to_a_vanishing_cache() {
  refusals = 1;
  refusal = ERROR_ALREADY_EXISTS;
  win.SetFileInformationByHandle = refuse_publishing;
}

class Publishing : public testing::Test {
 protected:
  std::wstring parent() const { return temp_ + L"\\zobrin_cached_fault"; }
  const std::wstring temp_ = per_test_directory();
};

TEST_F(Publishing, ARenameRefusedForAWhileIsTriedAgain) {
  EXPECT_EXIT(run_launcher_in(temp_, refuse_publishing_briefly), testing::ExitedWithCode(application_status), "^$");
  // The cache and its index, and no working directory.
  const std::wstring cache = only_cache_in(parent());
  ASSERT_FALSE(cache.empty());
  EXPECT_TRUE(file_exists(parent() + L"\\" + cache + L"\\data\\notes.txt"));
}

// Refused at every attempt, the start reports the refusal and leaves no working directory.
TEST_F(Publishing, ARenameRefusedForGoodIsReported) {
  const std::string message = "^Error, couldn't create cache directory '" + literal(narrow(parent())) +
                              "\\\\\\w+'\\. \\(\\[Error 5\\] " + literal(system_text(ERROR_ACCESS_DENIED)) + "\\)\n$";
  EXPECT_EXIT(run_launcher_in(temp_, refuse_publishing_for_good), testing::ExitedWithCode(2), message);
  EXPECT_EQ(names_in(parent()), std::vector<std::wstring>{});
}

// A start that lost the rename and then finds no cache reports what its hold of the cache met,
// not the rename's "already exists".
TEST_F(Publishing, ALostRaceReportsWhatTheHoldMet) {
  const std::string message = "^Error, couldn't create cache directory '" + literal(narrow(parent())) +
                              "\\\\\\w+'\\. \\(\\[Error 2\\] " + literal(system_text(ERROR_FILE_NOT_FOUND)) + "\\)\n$";
  EXPECT_EXIT(run_launcher_in(temp_, lose_the_race_to_a_vanishing_cache), testing::ExitedWithCode(2), message);
}

// A cached start hands nothing to the default mode's clean-up: one that ran in the same process
// after the cache was made would remove nothing of it.
void clean_up_before_the_module_loads() {
  win.LoadLibraryExW = +[](LPCWSTR path, HANDLE file, DWORD flags) -> HMODULE {
    cleanup_target(0);
    return real_windows_api.LoadLibraryExW(path, file, flags);
  };
}

TEST_F(Publishing, ACleanUpInTheSameProcessLeavesTheCache) {
  EXPECT_EXIT(run_launcher_in(temp_, clean_up_before_the_module_loads), testing::ExitedWithCode(application_status), "^$");
  const std::wstring cache = only_cache_in(parent());
  ASSERT_FALSE(cache.empty());
  EXPECT_TRUE(file_exists(parent() + L"\\" + cache + L"\\main.dll"));
}

}  // namespace

// Its entry is wmain, as a console launcher template's is.
int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
