// The fast check's directory times: when a time may be recorded, the index as bytes and as a
// file (written whole or not at all, never kept where it could not be trusted), and the times
// taken from a tree against a record.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cache/cache_times.h"
#include "entry_header.h"
#include "test_files.h"
#include "win_override.h"

namespace {

constexpr std::uint64_t second = 10000000;
// A time of day that falls between whole seconds, and one on a whole second.
constexpr std::uint64_t fine = 133000000001234567ULL;
constexpr std::uint64_t whole = 133000000000000000ULL;

TEST(DirectoryTimes, ATimeIsRecordedOnlyOnceItLiesItsMarginBeforeItsReading) {
  struct {
    std::uint64_t time, now;
    bool settled;
  } const cases[] = {
      {fine, fine, false},
      {fine, fine + settle_margin - 1, false},
      {fine, fine + settle_margin, true},
      {fine, fine + 3600 * second, true},
      {fine + 1, fine, false},  // a time in the future: the clock was set back
      {whole, whole + 2 * second, false},  // whole seconds: the file system may round by two
      {whole, whole + whole_second_settle_margin - 1, false},
      {whole, whole + whole_second_settle_margin, true},
  };
  for (const auto& c : cases) EXPECT_EQ(time_settled(c.time, c.now), c.settled) << c.time << " read at " << c.now;
}

// A record of three times, sealed.
times_record sealed_record() {
  const times_record record = allocate_times_record(3);
  record.times()[0] = fine;
  record.times()[1] = 0;
  record.times()[2] = whole;
  seal_times_record(record);
  return record;
}

TEST(DirectoryTimes, ARecordIsSoundOnlyAsSealed) {
  EXPECT_TRUE(times_record_sound(sealed_record()));
  EXPECT_EQ(times_record_bytes(3), 48u);
  // Each word changed, one at a time: tag, count, a time, the checksum.
  for (std::size_t word = 0; word < 6; ++word) {
    const times_record record = sealed_record();
    record.words[word] ^= 1u << 12;
    EXPECT_FALSE(times_record_sound(record)) << "word " << word;
  }
  // The same words read as a record of another count.
  const times_record shorter{sealed_record().words, 2};
  EXPECT_FALSE(times_record_sound(shorter));
  // A file of zeros, as a write cut short by a crash may leave.
  EXPECT_FALSE(times_record_sound(allocate_times_record(3)));
}

class TimesFile : public ::testing::Test {
 protected:
  std::vector<std::uint64_t> read_back(std::size_t count = 3) {
    const times_record record = allocate_times_record(count);
    std::fill(record.times(), record.times() + count, 42);
    read_times_record(path_.c_str(), record);
    return std::vector<std::uint64_t>(record.times(), record.times() + count);
  }

  const std::vector<std::uint64_t> zeros_ = {0, 0, 0};
  const std::vector<std::uint64_t> written_ = {fine, 0, whole};
  const std::wstring path_ = per_test_directory() + L"\\0123456789abcdef.times";
};

TEST_F(TimesFile, WhatIsWrittenIsReadBackAndADamagedFileReadsAsNoRecord) {
  EXPECT_EQ(read_back(), zeros_) << "no file";
  ASSERT_TRUE(write_times_record(path_.c_str(), sealed_record()));
  EXPECT_EQ(read_back(), written_);
  EXPECT_EQ(read_back(4), std::vector<std::uint64_t>(4, 0)) << "a record of another count";
  const std::string bytes = read_file(path_);
  ASSERT_EQ(bytes.size(), times_record_bytes(3));
  for (const std::string& damaged : {bytes.substr(0, bytes.size() - 1), bytes + "x", std::string(bytes.size(), '\0'),
                                     bytes.substr(0, 20) + char(bytes[20] ^ 1) + bytes.substr(21)}) {
    write_file(path_, damaged);
    EXPECT_EQ(read_back(), zeros_) << damaged.size() << " bytes";
  }
}

// A reader and a writer exclude each other: neither ever sees the other's half.
TEST_F(TimesFile, AWriterAndAReaderNeverMeetInTheFile) {
  ASSERT_TRUE(write_times_record(path_.c_str(), sealed_record()));
  const HANDLE reading = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reading, INVALID_HANDLE_VALUE);
  const times_record other = allocate_times_record(3);
  EXPECT_FALSE(write_times_record(path_.c_str(), other)) << "written while read";
  CloseHandle(reading);
  EXPECT_EQ(read_back(), written_) << "the record read meanwhile was touched";

  const HANDLE writing = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writing, INVALID_HANDLE_VALUE);
  EXPECT_EQ(read_back(), zeros_) << "read while written";
  CloseHandle(writing);
}

// Written where its times could not be trusted, the index is not kept: on a volume without
// access lists, and where the volume's clock trails this machine's (its stamp an hour behind).
TEST_F(TimesFile, AnIndexIsNotKeptWhereItsTimesCouldNotBeTrusted) {
  {
    const auto no_access_lists = override_win(
        win.GetVolumeInformationByHandleW, [](HANDLE, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD flags, LPWSTR, DWORD) {
          *flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
          return TRUE;
        });
    EXPECT_FALSE(write_times_record(path_.c_str(), sealed_record()));
    EXPECT_FALSE(file_exists(path_));
  }
  {
    const auto clock_ahead = override_win(win.GetSystemTimeAsFileTime, [](LPFILETIME time) {
      real_windows_api.GetSystemTimeAsFileTime(time);
      *time = as_file_time(as_number(*time) + 3600 * second);
    });
    EXPECT_FALSE(write_times_record(path_.c_str(), sealed_record()));
    EXPECT_FALSE(file_exists(path_));
  }
  EXPECT_TRUE(write_times_record(path_.c_str(), sealed_record()));
}

// The manifest's bytes for files of one byte with these names.
std::vector<unsigned char> manifest_of(const std::vector<std::wstring>& names) {
  std::vector<unsigned char> bytes;
  for (const std::wstring& name : names) onefile_format::append_entry_header(bytes, std::u16string(name.begin(), name.end()), 1);
  return bytes;
}

class TakenTimes : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* sub : {L"\\a", L"\\a\\b", L"\\c"}) CreateDirectoryW((root_ + sub).c_str(), nullptr);
    for (const wchar_t* name : {L"m.dll", L"a\\b\\1", L"c\\1"}) write_file(root_ + L"\\" + name, "z");
    index_ = load_cache_index(manifest_.data(), manifest_.size());
    ASSERT_EQ(index_.directory_count, 3u);  // the root, a\b and c: directories that hold files
    times_ = allocate_times_record(index_.directory_count);
  }

  // Takes the times against the record as it stands; returns the flags of the listed ones.
  std::vector<bool> take() {
    bool listed[3];
    const std::size_t count = take_directory_times(index_, root_.c_str(), times_.times(), listed);
    EXPECT_EQ(count, static_cast<std::size_t>(std::count(listed, listed + 3, true)));
    return std::vector<bool>(listed, listed + 3);
  }

  std::uint64_t time_of(const wchar_t* sub) const {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExW((root_ + sub).c_str(), GetFileExInfoStandard, &data) ? as_number(data.ftLastWriteTime) : 0;
  }

  const std::wstring root_ = per_test_directory();
  const std::vector<unsigned char> manifest_ = manifest_of({L"m.dll", L"a\\b\\1", L"c\\1"});
  cache_index index_{};
  times_record times_{};
};

TEST_F(TakenTimes, ADirectoryIsListedUntilItsSettledTimeIsRecordedAndAgainOnceAnEntryChanges) {
  const std::vector<bool> all = {true, true, true}, none = {false, false, false};
  // Just made: every time is too fresh to record.
  EXPECT_EQ(take(), all);
  EXPECT_EQ(std::vector<std::uint64_t>(times_.times(), times_.times() + 3), std::vector<std::uint64_t>(3, 0));
  EXPECT_EQ(take(), all) << "an unsettled time vouches for nothing";
  for (const wchar_t* sub : {L"", L"\\a\\b", L"\\c"}) make_older(root_ + sub, filetime_minute);
  EXPECT_EQ(take(), all);
  EXPECT_EQ(times_.times()[1], time_of(L"\\a\\b"));
  EXPECT_EQ(take(), none);

  // A file added, renamed or removed moves its directory's time; one changed in place does not.
  write_file(root_ + L"\\c\\1", "changed in place, another size");
  write_file(root_ + L"\\a\\b\\new", "");
  EXPECT_EQ(take(), (std::vector<bool>{false, true, false}));
  make_older(root_ + L"\\a\\b", filetime_minute);
  EXPECT_EQ(take(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(take(), none);
  ASSERT_TRUE(MoveFileExW((root_ + L"\\c\\1").c_str(), (root_ + L"\\c\\2").c_str(), 0));
  ASSERT_TRUE(DeleteFileW((root_ + L"\\m.dll").c_str()));
  EXPECT_EQ(take(), (std::vector<bool>{true, false, true}));

  // A directory gone, or a file in its place, is listed, with no time to record.
  for (const wchar_t* sub : {L"", L"\\c"}) make_older(root_ + sub, filetime_minute);
  EXPECT_EQ(take(), (std::vector<bool>{true, false, true}));
  ASSERT_TRUE(DeleteFileW((root_ + L"\\a\\b\\1").c_str()));
  ASSERT_TRUE(DeleteFileW((root_ + L"\\a\\b\\new").c_str()));
  ASSERT_TRUE(RemoveDirectoryW((root_ + L"\\a\\b").c_str()));
  write_file(root_ + L"\\a\\b", "a file");
  make_older(root_ + L"\\a\\b", filetime_minute);
  EXPECT_EQ(take(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(times_.times()[1], 0u);
}

}  // namespace
