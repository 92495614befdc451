// The cache's directories on a real file system: a held directory cannot be taken away, a
// publish never replaces, a hold waits out a brief sharing violation, and the housekeeping
// removes only what nobody holds and what has the shapes of its own names.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cache/cache_directory.h"
#include "files/held_directory.h"
#include "cache/cache_names.h"
#include "text/wide_text.h"
#include "test_files.h"
#include "win_override.h"

namespace {

// Sixteen lowercase hex units, the shape is_content_id accepts; it serves as the content id whose
// working directories are created and cleaned up.
const wchar_t content_id[] = L"0123456789abcdef";

class CacheDirectory : public ::testing::Test {
 protected:
  // Each directory gets one file, so a failed publish can be shown to leave existing contents
  // untouched and a removal has contents to take.
  std::wstring make(const std::wstring& name) {
    const std::wstring path = directory_ + L"\\" + name;
    CreateDirectoryW(path.c_str(), nullptr);
    write_file(path + L"\\file.txt", "content");
    return path;
  }

  const std::wstring directory_ = per_test_directory();
};

TEST_F(CacheDirectory, AWorkingDirectoryIsHeldUntilPublishedAndAPublishNeverReplaces) {
  wchar_t work[path_capacity];
  DWORD error = 0;
  const HANDLE held = create_work_directory(directory_.c_str(), content_id, nullptr, work, error);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << error;
  // Strips the parent directory and its separator, leaving only the name that is checked against
  // the working-directory shape.
  const std::wstring name = std::wstring(work).substr(directory_.size() + 1);
  EXPECT_TRUE(is_work_name(name.c_str())) << testing::PrintToString(name);
  // Another start's housekeeping cannot take it while it is held.
  remove_abandoned_work_directories(directory_.c_str(), content_id);
  EXPECT_TRUE(directory_exists(work));

  // A directory already holding a content-id name: publishing onto it must fail with
  // ERROR_ALREADY_EXISTS and keep its file.
  const std::wstring taken = make(L"ffffffffffffffff");
  EXPECT_FALSE(publish_work_directory(held, taken.c_str(), error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(read_file(taken + L"\\file.txt"), "content");

  const std::wstring cache = directory_ + L"\\0123456789abcdef";
  // Publishing to a free name succeeds; afterwards the working directory no longer exists under
  // its own name.
  ASSERT_TRUE(publish_work_directory(held, cache.c_str(), error)) << error;
  CloseHandle(held);
  EXPECT_TRUE(directory_exists(cache));
  EXPECT_FALSE(directory_exists(work));
}

TEST_F(CacheDirectory, AHoldWaitsOutABriefSharingViolation) {
  const std::wstring cache = make(L"0123456789abcdef");
  // refusals is static because a lambda without captures is needed to convert to the function
  // pointer, and it can still reach static variables; the first three opens fail with a sharing
  // violation, and the hold must retry through all three.
  static int refusals;
  refusals = 3;
  const auto refuse_first = override_win(win.CreateFileW, [](LPCWSTR path, DWORD access, DWORD share,
                                                             LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                                             DWORD flags, HANDLE model) {
    if (refusals > 0) {
      --refusals;
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
    return real_windows_api.CreateFileW(path, access, share, security, disposition, flags, model);
  });
  bool writable = false;
  DWORD error = 0;
  const HANDLE held = hold_cache_directory(cache.c_str(), writable, error);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << error;
  EXPECT_TRUE(writable);
  EXPECT_EQ(refusals, 0);
  CloseHandle(held);

  // With as many refusals as hold_attempts, every try is refused, so the sharing violation is
  // reported; a missing directory instead fails at once with ERROR_FILE_NOT_FOUND.
  refusals = hold_attempts;
  EXPECT_EQ(hold_directory(cache.c_str(), FILE_LIST_DIRECTORY, error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(hold_directory((directory_ + L"\\missing").c_str(), FILE_LIST_DIRECTORY, error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(CacheDirectory, HousekeepingTakesOnlyUnheldLeftoversOfItsOwnShapes) {
  const std::wstring abandoned = make(L"0123456789abcdef~work-1-abandoned");
  const std::wstring live = make(L"0123456789abcdef~work-2-live");
  const std::wstring old_cache = make(L"00000000000000aa");
  const std::wstring held_cache = make(L"00000000000000bb");
  const std::wstring recent_cache = make(L"00000000000000cc");
  const std::wstring kept = make(L"00000000000000dd");
  const std::wstring foreign = make(L"not a cache");
  // FILETIME counts 100 ns units split into high and low halves; the last write time of these four
  // is set back by unused_cache_age plus one day, so each is past the removal age.
  for (const std::wstring& path : {old_cache, held_cache, kept, foreign}) {
    const HANDLE handle = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t then = ((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) -
                               unused_cache_age - filetime_day;
    const FILETIME old = {static_cast<DWORD>(then), static_cast<DWORD>(then >> 32)};
    SetFileTime(handle, nullptr, nullptr, &old);
    CloseHandle(handle);
  }
  DWORD error = 0;
  // The live working directory is held with DELETE, and the old cache with no access rights at
  // all: an open handle alone must keep each one in place.
  const HANDLE live_hold = hold_directory(live.c_str(), DELETE, error);
  const HANDLE cache_hold = hold_directory(held_cache.c_str(), 0, error);
  ASSERT_NE(live_hold, INVALID_HANDLE_VALUE);
  ASSERT_NE(cache_hold, INVALID_HANDLE_VALUE);

  // kept is passed as this start's own cache, so it survives although it is old.
  remove_unused_caches(directory_.c_str(), kept.c_str(), content_id);
  // The holds are closed only after the housekeeping, so they are in force while it runs.
  CloseHandle(live_hold);
  CloseHandle(cache_hold);
  EXPECT_FALSE(directory_exists(abandoned));
  EXPECT_FALSE(directory_exists(old_cache));
  EXPECT_TRUE(directory_exists(live)) << "held by a start that is still filling it";
  EXPECT_TRUE(directory_exists(held_cache)) << "held by a running instance";
  EXPECT_TRUE(directory_exists(recent_cache)) << "used just now";
  EXPECT_TRUE(directory_exists(kept)) << "the cache of this start";
  EXPECT_TRUE(directory_exists(foreign));
  // Nothing else is left behind: no renamed copy on its way out.
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  // Skips "." and ".."; the five expected are live, held_cache, recent_cache, kept and foreign.
  const HANDLE search = FindFirstFileW((directory_ + L"\\*").c_str(), &found);
  do
    if (found.cFileName[0] != L'.') names.push_back(found.cFileName);
  while (FindNextFileW(search, &found));
  FindClose(search);
  EXPECT_EQ(names.size(), 5u);
}

}  // namespace
