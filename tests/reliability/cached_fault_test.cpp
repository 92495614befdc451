// A cached launcher whose cache this start may only read: what the system refuses on a cache
// that is read-only or owned by another user, which Wine cannot show (it enforces no access
// rights), made through the call table. Such a cache is used when complete and never written:
// not its last-used mark, and not a missing file.
//
// This program is a cached launcher itself: a template into which the build tool writes the
// reliability application with a cache below {TEMP}. Each run of `run_launcher` happens in a
// death test, with TMP and TEMP pointing at the test's own directory and the command line
// "<program> 7", so that the application's run_code ends the run with 7.
#include <gtest/gtest.h>

#include <string>

#include "expected_messages.h"
#include "launcher_in_death_test.h"
#include "names_in.h"
#include "platform/platform.h"
#include "process_runner.h"
#include "test_files.h"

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

class ReadOnlyCache : public testing::Test {
 protected:
  // A first start with every right makes the cache; returns its directory.
  std::wstring make_cache() {
    EXPECT_EXIT(run_launcher_in(temp_, no_fault), testing::ExitedWithCode(application_status), "^$");
    const std::wstring parent = temp_ + L"\\zobrin_cached_fault";
    const auto caches = names_in(parent);
    EXPECT_EQ(caches.size(), 1u);
    return caches.empty() ? std::wstring() : parent + L"\\" + caches[0];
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

}  // namespace

// Its entry is wmain, as a console launcher template's is.
int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
