// The names and ages of a cached launcher's directories, as tables.
#include <gtest/gtest.h>

#include <string>

#include "cache/cache_names.h"

namespace {

// A content id is exactly 16 lowercase hex units; a work name is a content id, then "~work-", then
// at least one more unit, so "~work-1" qualifies while "~work-" and "~work" do not.
TEST(CacheNames, OnlyContentIdsAndTheirWorkingDirectoriesAreRecognised) {
  const struct {
    const wchar_t* name;
    bool content_id;
    bool work;
  } cases[] = {
      {L"0123456789abcdef", true, false},
      {L"ffffffffffffffff", true, false},
      {L"0123456789ABCDEF", false, false},  // the build writes lower case only
      {L"0123456789abcde", false, false},
      {L"0123456789abcdef0", false, false},
      {L"0123456789abcdeg", false, false},
      {L"", false, false},
      {L"1.0.2.0", false, false},
      {L"0123456789abcdef~work-4242-abcdefghijk", false, true},
      {L"0123456789abcdef~work-1", false, true},
      {L"0123456789abcdef~work-", false, false},
      {L"0123456789abcdef~work", false, false},
      {L"0123456789abcdef-work-1-x", false, false},
      {L"my files~work-1-x", false, false},
      {L"0123456789abcde~work-1-x", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_content_id(c.name), c.content_id) << testing::PrintToString(std::wstring(c.name));
    EXPECT_EQ(is_work_name(c.name), c.work) << testing::PrintToString(std::wstring(c.name));
  }
}

TEST(CacheNames, AWorkSuffixAfterAContentIdMakesAWorkingDirectoryName) {
  wchar_t suffix[64];
  // The suffix is "~work-", the number in decimal, "-", then the text as given; 4294967295, the
  // largest 32-bit value, is printed in full.
  make_work_suffix(4242, L"abc-_DEF123", suffix, 64);
  EXPECT_STREQ(suffix, L"~work-4242-abc-_DEF123");
  EXPECT_TRUE(is_work_name((std::wstring(L"0123456789abcdef") + suffix).c_str()));
  make_work_suffix(4294967295u, L"x", suffix, 64);
  EXPECT_STREQ(suffix, L"~work-4294967295-x");
}

TEST(CacheNames, AWorkSuffixThatDoesNotFitEndsTheRunSilently) {
  // "~work-4242-abcdefghijk" needs 22 units plus a terminator, far more than 12, so the run ends
  // with exit code 3 and no output.
  wchar_t suffix[12];
  EXPECT_EXIT(make_work_suffix(4242, L"abcdefghijk", suffix, 12), testing::ExitedWithCode(3), "^$");
}

TEST(CacheAges, TheMarkIsRefreshedOnceADayAndOldCachesBecomeRemovable) {
  // now is 500 days, so subtracting up to 400 days stays positive.
  constexpr std::uint64_t now = 500 * filetime_day;
  constexpr std::uint64_t hour = filetime_day / 24;
  const struct {
    std::uint64_t last_used;
    bool due;
    bool removable;
  } cases[] = {
      {now, false, false},
      {now - 23 * hour, false, false},
      {now - filetime_day, true, false},
      {now - 29 * filetime_day, true, false},
      {now - 30 * filetime_day, true, true},
      {now - 400 * filetime_day, true, true},
      {0, true, true},
      // A mark in the future (a clock set back): refreshed once it is more than a day ahead,
      // never a reason to remove.
      {now + 23 * hour, false, false},
      {now + 2 * filetime_day, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(last_used_mark_due(c.last_used, now), c.due) << c.last_used;
    EXPECT_EQ(cache_unused_long_enough(c.last_used, now), c.removable) << c.last_used;
  }
}

}  // namespace
