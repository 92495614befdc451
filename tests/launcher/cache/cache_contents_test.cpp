// A directory measured against a cached launcher's manifest: names and sizes, one search per
// directory (every one, or those a check asks for), everything else ignored.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "cache/cache_contents.h"
#include "cache/cache_directory.h"
#include "files/held_directory.h"
#include "onefile_format.h"
#include "entry_header.h"
#include "test_files.h"
#include "text/wide_text.h"
#include "win_override.h"

namespace {

// The manifest's bytes for (name, size) pairs, as the build tool writes them.
std::vector<unsigned char> manifest_of(const std::vector<std::pair<std::wstring, std::uint64_t>>& entries) {
  std::vector<unsigned char> bytes;
  for (const auto& [name, size] : entries)
    onefile_format::append_entry_header(bytes, std::u16string(name.begin(), name.end()), size);
  return bytes;
}

class CacheContents : public ::testing::Test {
 protected:
  void load(const std::vector<std::pair<std::wstring, std::uint64_t>>& entries) {
    manifest_ = manifest_of(entries);
    index_ = load_cache_index(manifest_.data(), manifest_.size());
  }

  // Checks every directory, or those `listed` marks (index_.directory_count flags).
  std::vector<bool> damaged(std::size_t* count = nullptr, const bool* listed = nullptr) {
    std::unique_ptr<bool[]> flags(new bool[index_.count]);
    const std::size_t found = find_damaged_entries(index_, directory_.c_str(), listed, flags.get(), *listing_);
    if (count != nullptr) *count = found;
    return std::vector<bool>(flags.get(), flags.get() + index_.count);
  }

  const std::wstring directory_ = per_test_directory();
  std::vector<unsigned char> manifest_;
  cache_index index_{};
  std::unique_ptr<directory_listing> listing_ = std::make_unique<directory_listing>();
};

TEST_F(CacheContents, MissingFilesAndOtherSizesAreDamagedAndExtraFilesDoNotMatter) {
  CreateDirectoryW((directory_ + L"\\data").c_str(), nullptr);
  CreateDirectoryW((directory_ + L"\\data\\deep").c_str(), nullptr);
  CreateDirectoryW((directory_ + L"\\Folder.bin").c_str(), nullptr);
  write_file(directory_ + L"\\main.dll", "12345");
  write_file(directory_ + L"\\data\\empty.bin", "");
  write_file(directory_ + L"\\data\\deep\\notes.txt", "cut");
  write_file(directory_ + L"\\data\\made by the application.txt", "extra");
  write_file(directory_ + L"\\READ ME.TXT", "1234");
  load({{L"main.dll", 5},
        {L"data\\empty.bin", 0},
        {L"data\\deep\\notes.txt", 18},  // truncated
        {L"data\\gone.txt", 1},          // missing
        {L"read me.txt", 4},             // another case of the same name
        {L"folder.bin", 0},              // a directory of that name
        {L"nowhere\\x.txt", 0}});        // its directory is missing
  std::size_t count = 0;
  EXPECT_EQ(damaged(&count), (std::vector<bool>{false, false, true, true, false, true, true}));
  EXPECT_EQ(count, 4u);
}

// The directories are numbered in the order their first entries come; a check that lists some
// of them judges only their entries, and ends without listing when it is asked to stop.
TEST_F(CacheContents, OnlyTheDirectoriesAskedForAreListedAndJudged) {
  CreateDirectoryW((directory_ + L"\\a").c_str(), nullptr);
  load({{L"m.dll", 1}, {L"a\\1", 1}, {L"gone", 1}, {L"a\\gone", 1}, {L"b\\gone", 1}});
  write_file(directory_ + L"\\m.dll", "z");
  write_file(directory_ + L"\\a\\1", "z");
  ASSERT_EQ(index_.directory_count, 3u);
  EXPECT_EQ(std::vector<std::size_t>(index_.entry_directories, index_.entry_directories + index_.count),
            (std::vector<std::size_t>{0, 1, 0, 1, 2}));
  wchar_t path[path_capacity];
  directory_path(index_, directory_.c_str(), 1, path);
  EXPECT_EQ(std::wstring(path), directory_ + L"\\a");
  directory_path(index_, directory_.c_str(), 0, path);
  EXPECT_EQ(std::wstring(path), directory_);

  const bool only_a[] = {false, true, false};
  std::size_t count = 0;
  EXPECT_EQ(damaged(&count, only_a), (std::vector<bool>{false, false, false, true, false}));
  EXPECT_EQ(count, 1u);
  const bool root_and_b[] = {true, false, true};
  EXPECT_EQ(damaged(&count, root_and_b), (std::vector<bool>{false, false, true, false, true}));
  EXPECT_EQ(count, 2u);

  const std::atomic<bool> stop{true};
  std::unique_ptr<bool[]> flags(new bool[index_.count]);
  EXPECT_EQ(find_damaged_entries(index_, directory_.c_str(), nullptr, flags.get(), *listing_, &stop), check_stopped);
}

TEST_F(CacheContents, EachDirectoryIsListedOnce) {
  for (const wchar_t* sub : {L"\\a", L"\\a\\b", L"\\c"}) CreateDirectoryW((directory_ + sub).c_str(), nullptr);
  std::vector<std::pair<std::wstring, std::uint64_t>> entries;
  for (const wchar_t* name : {L"m.dll", L"a\\1", L"c\\1", L"a\\b\\1", L"a\\2", L"x", L"c\\2", L"a\\b\\2"}) {
    write_file(directory_ + L"\\" + name, "z");
    entries.emplace_back(name, 1);
  }
  load(entries);
  static std::vector<std::wstring> listed;
  listed.clear();
  std::size_t count = 1;
  {
    const auto record = override_win(win.CreateFileW, [](LPCWSTR path, DWORD access, DWORD share,
                                                         LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                                         DWORD flags, HANDLE model) {
      if (access == FILE_LIST_DIRECTORY) listed.push_back(path);
      return real_windows_api.CreateFileW(path, access, share, security, disposition, flags, model);
    });
    damaged(&count);
  }
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(listed, (std::vector<std::wstring>{directory_, directory_ + L"\\a", directory_ + L"\\c",
                                               directory_ + L"\\a\\b"}));
}

// A cold start checks its working directory before publishing it, while holding it with delete
// access and without sharing delete: the check's listing must still open it (the system's own
// directory search under Wine could not).
TEST_F(CacheContents, AWorkingDirectoryHeldForPublishingCanBeChecked) {
  write_file(directory_ + L"\\main.dll", "12345");
  load({{L"main.dll", 5}, {L"gone.txt", 1}});
  DWORD error = ERROR_SUCCESS;
  const HANDLE work = hold_directory(directory_.c_str(), DELETE, error);
  ASSERT_NE(work, INVALID_HANDLE_VALUE) << error;
  EXPECT_EQ(damaged(), (std::vector<bool>{false, true}));
  CloseHandle(work);
}

// A directory whose listing takes several batches, and enough names for the lookup's probing
// to meet collisions: every file is still matched, and only the damaged ones are flagged.
TEST_F(CacheContents, ALargeDirectoryIsListedWhole) {
  CreateDirectoryW((directory_ + L"\\many").c_str(), nullptr);
  constexpr std::size_t file_count = 2000;
  std::vector<std::pair<std::wstring, std::uint64_t>> entries{{L"main.dll", 0}};
  write_file(directory_ + L"\\main.dll", "");
  for (std::size_t i = 0; i < file_count; ++i) {
    const std::wstring name = L"many\\a rather long file name so that fewer fit in one batch " + std::to_wstring(i);
    if (i != 1500) write_file(directory_ + L"\\" + name, i == 1900 ? "xx" : "x");
    entries.emplace_back(name, 1);
  }
  load(entries);
  std::size_t count = 0;
  const std::vector<bool> flags = damaged(&count);
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(flags[1 + 1500]);
  EXPECT_TRUE(flags[1 + 1900]);
}

TEST_F(CacheContents, AMalformedManifestIsADecodeFailure) {
  std::vector<unsigned char> cut = manifest_of({{L"main.dll", 5}});
  cut.pop_back();
  EXPECT_EXIT(load_cache_index(cut.data(), cut.size()), testing::ExitedWithCode(2), "");
}

}  // namespace
