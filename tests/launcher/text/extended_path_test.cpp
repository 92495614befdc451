// The extended-length form of a full path: what the clean-up hands the system, which takes it
// literally.
#include "text/extended_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process_runner.h"

namespace {

struct extended_case {
  std::wstring path;
  std::wstring expected;  // empty: does not fit
  std::size_t capacity = extended_path_capacity;
};

TEST(ExtendedPath, FullPathsGetThePrefixAndTheSystemsNormalForm) {
  const std::wstring longest_fitting = L"C:\\" + std::wstring(32760, L'n');  // 32767 units once prefixed
  const extended_case cases[] = {
      {L"C:\\dir\\file.txt", L"\\\\?\\C:\\dir\\file.txt"},
      {L"z:\\x", L"\\\\?\\z:\\x"},
      {L"\\\\server\\share\\dir", L"\\\\?\\UNC\\server\\share\\dir"},
      {L"\\\\server\\share", L"\\\\?\\UNC\\server\\share"},
      // What the system's own normalising would have done: one backslash for every run of
      // separators of either kind, no trailing one except a drive root's.
      {L"C:\\dir\\\\sub\\\\\\file", L"\\\\?\\C:\\dir\\sub\\file"},
      {L"C:/dir/sub\\file", L"\\\\?\\C:\\dir\\sub\\file"},
      {L"C:\\dir\\", L"\\\\?\\C:\\dir"},
      {L"C:\\dir\\\\\\", L"\\\\?\\C:\\dir"},
      {L"C:\\", L"\\\\?\\C:\\"},
      {L"C:\\\\", L"\\\\?\\C:\\"},
      {L"\\\\server\\share\\", L"\\\\?\\UNC\\server\\share"},
      {L"//server/share/dir", L"\\\\?\\UNC\\server\\share\\dir"},
      // Taken literally already, or not a full path: unchanged.
      {L"\\\\?\\C:\\dir\\\\x\\", L"\\\\?\\C:\\dir\\\\x\\"},
      {L"\\\\?\\UNC\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
      {L"\\\\.\\C:\\dir", L"\\\\.\\C:\\dir"},
      {L"relative\\dir", L"relative\\dir"},
      {L"C:dir", L"C:dir"},
      {L"\\rooted\\dir", L"\\rooted\\dir"},
      {L"", L""},
      // Capacity, NUL included.
      {longest_fitting, L"\\\\?\\" + longest_fitting},
      {longest_fitting + L"n", L""},
      {L"C:\\ab", L"\\\\?\\C:\\ab", 10},
      {L"C:\\abc", L"", 10},
      {L"rel", L"rel", 4},
      {L"rela", L"", 4},
  };
  for (const extended_case& c : cases) {
    std::vector<wchar_t> out(c.capacity, L'#');
    const bool fits = to_extended_path(c.path.c_str(), out.data(), out.size());
    const bool expected_fit = !c.expected.empty() || c.path.empty();
    EXPECT_EQ(fits, expected_fit) << narrow(c.path.substr(0, 40));
    EXPECT_EQ(std::wstring(out.data()), c.expected) << narrow(c.path.substr(0, 40));
  }
}

}  // namespace
