// unpack_entries over attached data built in the test (raw zstd blocks), against the real file
// system of the Wine prefix and, where the order or number of calls matters, through the seam.
// A failure is reported as the run sequence reports it.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "attached_data_encoder.h"
#include "files/directories.h"
#include "files/run_record.h"
#include "paths/target_directory.h"
#include "payload/entry_stream.h"
#include "payload/payload_reader.h"
#include "payload/unpack.h"
#include "process_runner.h"
#include "stdout_on_stderr.h"
#include "test_files.h"
#include "win_override.h"

namespace {

// Directory for this test, emptied; read-only files inside are made writable first.
std::wstring fresh_directory() {
  const std::wstring directory = per_test_directory();
  for (const auto& file : files_below(directory))
    SetFileAttributesW((directory + L"\\" + file).c_str(), FILE_ATTRIBUTE_NORMAL);
  remove_tree(directory);
  CreateDirectoryW(directory.c_str(), nullptr);
  return directory;
}

// The directory the next unpack writes into.
std::wstring target_directory;

void set_target_directory(const std::wstring& path) {
  ASSERT_LT(path.size(), path_capacity);
  target_directory = path;
}

// Attached data whose frame holds `stream` in raw blocks.
test_encoder::bytes attached(const test_encoder::entry_stream& stream) {
  return test_encoder::attached_data_of_stream(stream.data());
}

// Runs unpack_entries over `blob` as the run sequence does.
void unpack(const test_encoder::bytes& blob) {
  run_record record(target_directory.c_str());
  directory_maker directories(find_home_directory);
  payload_reader reader(reinterpret_cast<const unsigned char*>(blob.data()), blob.size());
  unpack_counts counts;
  static unpack_scratch scratch;
  const unpack_failure failure = unpack_entries(reader, {directories, record}, counts, scratch);
  if (failure.happened()) report_unpack_failure(failure);
}

std::string pattern_of(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return content;
}

std::vector<std::wstring> created_directory_calls;
std::vector<std::wstring> created_file_calls;
int write_calls = 0;

BOOL WINAPI record_create_directory(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
  created_directory_calls.emplace_back(path);
  return real_windows_api.CreateDirectoryW(path, security);
}

HANDLE WINAPI record_create_file(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE model) {
  created_file_calls.emplace_back(path);
  return real_windows_api.CreateFileW(path, access, share, security, disposition, flags, model);
}

BOOL WINAPI count_write(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  ++write_calls;
  return real_windows_api.WriteFile(file, data, size, written, overlapped);
}

}  // namespace

TEST(UnpackEntries, WritesEveryEntryWithItsDirectories) {
  const std::wstring target = fresh_directory();
  set_target_directory(target);
  const std::string module = pattern_of(100);
  const std::string large = pattern_of(3 * write_chunk_size + 5);  // several chunks and a tail
  const std::string odd = "odd";  // the next name starts at an odd offset of the stream
  unpack(attached(test_encoder::entry_stream()
             .entry(u"main.dll", module)
             .entry(u"data\\nested\\deep\\large.bin", large)
             .entry(u"data\\odd.txt", odd)
             .entry(u"data\\nested\\after-odd.txt", "x")
             .end()
             .raw("bytes after the end marker are never read")
             ));

  EXPECT_EQ(read_file(target + L"\\main.dll"), module);
  EXPECT_EQ(read_file(target + L"\\data\\nested\\deep\\large.bin"), large);
  EXPECT_EQ(read_file(target + L"\\data\\odd.txt"), odd);
  EXPECT_EQ(read_file(target + L"\\data\\nested\\after-odd.txt"), "x");
  EXPECT_EQ(files_below(target).size(), 4u);
}

TEST(UnpackEntries, EmptyEntryCreatesEmptyFileWithoutWriting) {
  const std::wstring target = fresh_directory();
  set_target_directory(target);
  write_file(target + L"\\empty.bin", "previous content");
  write_calls = 0;
  auto o = override_win(win.WriteFile, count_write);
  unpack(attached(test_encoder::entry_stream().entry(u"main.dll", "M").entry(u"empty.bin", "").entry(u"sub\\empty2", "").end()));

  EXPECT_EQ(write_calls, 1) << "only main.dll has content";
  bool found = false;
  EXPECT_EQ(read_file(target + L"\\empty.bin", &found), "");
  EXPECT_TRUE(found);
  EXPECT_EQ(read_file(target + L"\\sub\\empty2", &found), "");
  EXPECT_TRUE(found);
}

TEST(UnpackEntries, ExistingFilesAreReplacedAndTheLaterOfTwoEntriesWins) {
  const std::wstring target = fresh_directory();
  set_target_directory(target);
  CreateDirectoryW((target + L"\\data").c_str(), nullptr);
  write_file(target + L"\\main.dll", "a much longer old content than the new one");
  write_file(target + L"\\data\\twice.txt", "old");
  unpack(attached(test_encoder::entry_stream()
             .entry(u"main.dll", "new")
             .entry(u"data\\twice.txt", "first")
             .entry(u"data\\twice.txt", "second")
             .end()
             ));

  EXPECT_EQ(read_file(target + L"\\main.dll"), "new");
  EXPECT_EQ(read_file(target + L"\\data\\twice.txt"), "second");
}

// Missing levels are tried upward until one succeeds, then each level below once more; a
// directory known from an earlier entry costs no further call.
TEST(UnpackEntries, CreatesAMissingChainUpwardThenDownward) {
  const std::wstring target = fresh_directory();
  set_target_directory(target);
  created_directory_calls.clear();
  auto o = override_win(win.CreateDirectoryW, record_create_directory);
  unpack(attached(test_encoder::entry_stream()
             .entry(u"top.dll", "T")  // records the target directory itself
             .entry(u"a\\b\\c\\one.txt", "1")
             .entry(u"a\\b\\c\\two.txt", "2")
             .entry(u"a\\three.txt", "3")
             .end()
             ));

  const std::vector<std::wstring> expected = {target, target + L"\\a\\b\\c", target + L"\\a\\b", target + L"\\a",
                                              target + L"\\a\\b", target + L"\\a\\b\\c"};
  EXPECT_EQ(created_directory_calls, expected);
  EXPECT_EQ(read_file(target + L"\\a\\b\\c\\two.txt"), "2");
  EXPECT_EQ(read_file(target + L"\\a\\three.txt"), "3");
}

TEST(UnpackEntries, StreamWithoutEntriesCreatesNothing) {
  const std::wstring target = fresh_directory();
  set_target_directory(target);
  created_directory_calls.clear();
  created_file_calls.clear();
  auto directories = override_win(win.CreateDirectoryW, record_create_directory);
  auto files = override_win(win.CreateFileW, record_create_file);
  unpack(attached(test_encoder::entry_stream().end()));
  EXPECT_TRUE(created_directory_calls.empty());
  EXPECT_TRUE(created_file_calls.empty());
}

// A name longer than a name buffer, or a path longer than a path buffer, ends the run before
// anything is created for that entry.
TEST(UnpackEntriesDeathTest, NameOf1024UnitsIsRefusedAsUndecodable) {
  set_target_directory(L"C:\\t");
  const auto blob = attached(test_encoder::entry_stream().entry(std::u16string(1024, u'n'), "").end());
  EXPECT_EXIT((stdout_to_stderr(), unpack(blob)), ::testing::ExitedWithCode(2),
              "^Error, couldn't decode attached data.\n$");
}

TEST(UnpackEntriesDeathTest, EntryPathOf4096UnitsEndsSilently) {
  set_target_directory(L"C:\\" + std::wstring(4096 - 3 - 1 - 5, L'x'));
  const auto blob = attached(test_encoder::entry_stream().entry(u"m.dll", "").end());
  EXPECT_EXIT(unpack(blob), ::testing::ExitedWithCode(3), "^$");
}

// An existing file that is open elsewhere without write sharing cannot be replaced. (A
// read-only attribute would do as well on Windows; Wine running as root does not enforce it.)
TEST(UnpackEntriesDeathTest, FileOpenWithoutWriteSharingFailsToOpen) {
  const std::wstring target = fresh_directory();
  set_target_directory(target);
  write_file(target + L"\\locked.txt", "keep");
  const HANDLE held = CreateFileW((target + L"\\locked.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto blob = attached(test_encoder::entry_stream().entry(u"main.dll", "M").entry(u"locked.txt", "new").end());
  std::string escaped_path;  // backslashes escaped for gtest's regular expressions
  for (char c : narrow(target + L"\\locked.txt")) escaped_path += c == '\\' ? std::string("\\\\") : std::string(1, c);
  const std::string expected = "^Error, failed to open '" + escaped_path + "' for writing.\n$";
  EXPECT_EXIT(unpack(blob), ::testing::ExitedWithCode(2), ::testing::internal::RE(expected));
  CloseHandle(held);
  EXPECT_EQ(read_file(target + L"\\locked.txt"), "keep");
  EXPECT_EQ(read_file(target + L"\\main.dll"), "M") << "entries written before the failure stay";
}

// The content is 2.5 chunks long but its size field promises more: the two whole chunks read
// before the failing read are in the file, then the run ends as undecodable.
TEST(UnpackEntriesDeathTest, EntryRunningPastTheEndKeepsItsWholeChunks) {
  const std::wstring target = fresh_directory();
  set_target_directory(target);
  const std::string content = pattern_of(2 * write_chunk_size + write_chunk_size / 2);
  const auto blob = attached(test_encoder::entry_stream().entry(u"main.dll", "M").entry_with_size(u"short.bin", 1 << 20, content));
  EXPECT_EXIT((stdout_to_stderr(), unpack(blob)), ::testing::ExitedWithCode(2),
              "^Error, couldn't decode attached data.\n$");
  EXPECT_EQ(read_file(target + L"\\short.bin"), content.substr(0, 2 * write_chunk_size));
}
