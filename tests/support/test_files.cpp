/*
 * File-system helpers for tests, built on the Win32 file calls; where a failure should fail the
 * test, they assert with GoogleTest. per_test_directory names a directory after the current test
 * and remembers it in a listener. GoogleTest calls that listener after each test, and it clears
 * file attributes and removes every remembered tree. make_unix_link runs ln through run_process,
 * and does so only when the Wine name export can be found.
 */
#include "test_files.h"

#include <windows.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "file_walk.h"
#include "process_runner.h"

std::string read_file(const std::wstring& path, bool* found) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  // found is set before the early return, so a caller that passes it always gets an answer.
  if (found) *found = file != INVALID_HANDLE_VALUE;
  std::string content;
  if (file == INVALID_HANDLE_VALUE) return content;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) content.append(chunk, got);
  CloseHandle(file);
  return content;
}

void write_file(const std::wstring& path, const std::string& content) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // On failure ASSERT_NE returns from this function, so nothing is written to an invalid handle.
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << narrow(path);
  DWORD written = 0;
  if (!content.empty()) WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
}

bool file_exists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, including the directory bit, so it has to be ruled
  // out first.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool directory_exists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> files_below(const std::wstring& directory) {
  std::vector<std::wstring> files;
  for_each_file(directory, [&](const std::wstring& path, const WIN32_FIND_DATAW&) { files.push_back(path); });
  std::sort(files.begin(), files.end());
  return files;
}

namespace {

// Removes the per-test directories handed out during a test once the test has ended.
class per_test_directory_remover : public ::testing::EmptyTestEventListener {
 public:
  void remember(const std::wstring& path) {
    if (std::find(paths_.begin(), paths_.end(), path) == paths_.end()) paths_.push_back(path);
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    for (const std::wstring& path : paths_) {
      // Read-only files would stay behind.
      for (const std::wstring& file : files_below(path))
        SetFileAttributesW((path + L"\\" + file).c_str(), FILE_ATTRIBUTE_NORMAL);
      remove_tree(path);
    }
    paths_.clear();
  }

 private:
  std::vector<std::wstring> paths_;
};

// The remover, registered with GoogleTest, which owns it, on first use.
per_test_directory_remover& remover() {
  static per_test_directory_remover* const instance = [] {
    auto* created = new per_test_directory_remover;
    ::testing::UnitTest::GetInstance()->listeners().Append(created);
    return created;
  }();
  return *instance;
}

}  // namespace

std::wstring per_test_directory() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // The name comes only from the test's identity, which is how a death test's child reaches its
  // parent's directory. A '/' in a parameterised name would add path levels, so it becomes '-'.
  std::wstring name = widen(std::string("zobrin-") + info->test_suite_name() + "-" + info->name());
  std::replace(name.begin(), name.end(), L'/', L'-');
  const std::wstring path = std::wstring(temp) + name;
  // If the directory already exists, the failure is ignored and its content is kept.
  CreateDirectoryW(path.c_str(), nullptr);
  remover().remember(path);
  return path;
}

unsigned long long as_number(const FILETIME& time) {
  // Example: a high part of 1 and a low part of 5 give 4294967301.
  return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME as_file_time(unsigned long long value) { return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)}; }

void make_older(const std::wstring& path, unsigned long long age) {
  // FILE_FLAG_BACKUP_SEMANTICS is required to open a directory.
  const HANDLE handle = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << narrow(path);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // Example: an age of filetime_minute subtracts 600000000 units. The null argument leaves the
  // access time unchanged.
  const FILETIME time = as_file_time(as_number(now) - age);
  EXPECT_TRUE(SetFileTime(handle, &time, nullptr, &time)) << narrow(path);
  CloseHandle(handle);
}

bool make_unix_link(const std::wstring& link, const std::wstring& target) {
  using unix_name_function = char*(CDECL*)(LPCWSTR);
  // When this export is missing, the program is not running under Wine.
  const auto unix_name = reinterpret_cast<unix_name_function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return false;
  const std::wstring link_parent = link.substr(0, link.find_last_of(L'\\'));
  char* unix_target = unix_name(target.c_str());
  char* unix_parent = unix_name(link_parent.c_str());
  EXPECT_TRUE(unix_target != nullptr && unix_parent != nullptr);
  if (unix_target == nullptr || unix_parent == nullptr) return false;
  const std::wstring command = L"/bin/ln -s \"" + widen(unix_target) + L"\" \"" + widen(unix_parent) + L"/" +
                               link.substr(link_parent.size() + 1) + L"\"";
  HeapFree(GetProcessHeap(), 0, unix_target);
  HeapFree(GetProcessHeap(), 0, unix_parent);
  // The command line already includes argument 0, because run_process takes a literal line.
  const process_result made = run_process(L"Z:\\bin\\ln", command);
  EXPECT_EQ(made.exit_code, 0u) << made.err;
  return made.exit_code == 0;
}
