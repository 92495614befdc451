// The build tool's Windows platform side against the real system (under Wine): path forms,
// texts from the system, and the file functions' outcomes that the shared code tells apart.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/onefile_error.h"
#include "platform/file.h"
#include "platform/mapped_file.h"
#include "platform/process.h"
#include "platform/windows/wide_text.h"

namespace onefile::platform {
namespace {

// The current directory with a trailing backslash, so that a relative path's expected extended
// form is this plus the path.
std::wstring current_directory() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
  std::wstring directory(buffer, length);
  if (directory.back() != L'\\') directory += L'\\';
  return directory;
}

TEST(ExtendedPath, FormsOfAbsoluteRelativeUncAndDevicePaths) {
  const struct {
    std::string path;
    std::wstring expected;
  } cases[] = {
      {"C:\\apps\\x\\..\\y", L"\\\\?\\C:\\apps\\y"},
      {"C:/apps/y", L"\\\\?\\C:\\apps\\y"},
      {"\\\\server\\share\\f", L"\\\\?\\UNC\\server\\share\\f"},
      {"\\\\?\\C:\\kept as it is\\..", L"\\\\?\\C:\\kept as it is\\.."},
      {"\\\\.\\NUL", L"\\\\.\\NUL"},
      {"relative\\\xC3\xA4.txt", L"\\\\?\\" + current_directory() + L"relative\\\u00E4.txt"},
  };
  // The streamed path names the failing case in the output.
  for (const auto& c : cases) EXPECT_EQ(extended_path(c.path), c.expected) << c.path;
}

// A surrogate pair (U+1F600) becomes four UTF-8 bytes, while a lone high surrogate, a lone low one
// at the end, and a low before a high (not a pair) each become EF BF BD, the UTF-8 of U+FFFD.
TEST(WideText, UnpairedSurrogatesBecomeReplacementCharacters) {
  const struct {
    std::wstring text;
    std::string expected;
  } cases[] = {
      {L"plain", "plain"},
      {L"\u00E4\U0001F600", "\xC3\xA4\xF0\x9F\x98\x80"},
      {std::wstring(L"a") + wchar_t(0xD800) + L"b", "a\xEF\xBF\xBD" "b"},
      {std::wstring(L"a") + wchar_t(0xDC00), "a\xEF\xBF\xBD"},
      {std::wstring(1, wchar_t(0xDC00)) + wchar_t(0xD800), "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_text(c.text), c.expected);
}

// A fresh directory below the temporary directory, removed with its files at the end.
class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override { root_ = create_work_directory("platform-test-"); }
  // RemoveDirectoryW removes only empty directories, so files go first, then directories newest
  // first, so that inner levels go before their parents, and the root last.
  void TearDown() override {
    for (const std::string& file : created_) DeleteFileW(extended_path(file).c_str());
    for (auto it = directories_.rbegin(); it != directories_.rend(); ++it)
      RemoveDirectoryW(extended_path(*it).c_str());
    RemoveDirectoryW(extended_path(root_).c_str());
  }
  // Each name can be made once per test, since create_new refuses a taken name. EXPECT rather than
  // ASSERT because gtest's ASSERT needs a void function.
  std::string file(const std::string& name, const std::string& content) {
    const std::string path = root_ + "\\" + name;
    SystemError error;
    File created = File::create_new(path, error);
    EXPECT_TRUE(created.valid()) << error.text();
    created.write_all(content.data(), content.size(), path);
    created.close_checked(path);
    created_.push_back(path);
    return path;
  }
  std::string directory(const std::string& name) {
    const std::string path = root_ + "\\" + name;
    EXPECT_TRUE(CreateDirectoryW(extended_path(path).c_str(), nullptr));
    directories_.push_back(path);
    return path;
  }

  // The fresh work directory that every path in a test lies below.
  std::string root_;
  // Files and directories in the order they were made, for TearDown to remove.
  std::vector<std::string> created_, directories_;
};

// The third open covers a missing parent directory, which Windows reports with a different code
// than a missing file; not_found must hold for both.
TEST_F(PlatformFiles, CreateNewRefusesATakenNameAndOpeningAMissingFileIsNotFound) {
  const std::string path = file("taken.bin", "x");
  SystemError error;
  EXPECT_FALSE(File::create_new(path, error).valid());
  EXPECT_TRUE(error.already_exists()) << error.text();
  EXPECT_FALSE(File::open_for_reading(root_ + "\\missing.bin", error).valid());
  EXPECT_TRUE(error.not_found()) << error.text();
  EXPECT_FALSE(File::open_for_reading(root_ + "\\no such dir\\missing.bin", error).valid());
  EXPECT_TRUE(error.not_found()) << error.text();
}

// What extract's Directory makes, it makes new and in the directory it holds: a taken file name
// is refused whatever holds it, an existing level is entered again, and a level that is a file
// is refused. (That a held level cannot be renamed away is Windows' sharing rule, which Wine
// does not apply to a directory's rename: it cannot be shown here.)
TEST_F(PlatformFiles, DirectoryCreatesFilesNewInTheLevelsItHolds) {
  const Directory target = Directory::create_and_open(directory("target"));
  const Directory level = target.enter("level", "target/level");
  // Recorded after "target", so TearDown removes this level first.
  directories_.push_back(root_ + "\\target\\level");
  File created = level.create_file("a.txt", "target/level/a.txt");
  created_.push_back(root_ + "\\target\\level\\a.txt");
  // Closed, so the second create below meets only the taken name and not an open handle.
  created.close_checked("target/level/a.txt");
  try {
    level.create_file("a.txt", "target/level/a.txt");
    ADD_FAILURE() << "a taken name was created again";
  } catch (const OnefileError& error) {
    // rfind at 0 tests a prefix: the message's tail is the system's text.
    EXPECT_EQ(std::string(error.what()).rfind("cannot create 'target/level/a.txt': ", 0), 0u) << error.what();
  }
  // Opening the existing target\level again succeeds, and entering "level" below it makes
  // target\level\level, in which b can be created.
  EXPECT_TRUE(Directory::create_and_open(root_ + "\\target\\level").enter("level", "again").create_file("b", "b").valid());
  directories_.push_back(root_ + "\\target\\level\\level");
  created_.push_back(root_ + "\\target\\level\\level\\b");
  // A file where a level is expected: enter must refuse it with the exact message checked below.
  file("target\\plain", "not a directory");
  try {
    target.enter("plain", "target/plain");
    ADD_FAILURE() << "a file was entered as a directory";
  } catch (const OnefileError& error) {
    EXPECT_STREQ(error.what(), "cannot open directory 'target/plain': it is not a directory");
  }
}

TEST_F(PlatformFiles, LookUpTellsFilesDirectoriesAndMissingPathsApart) {
  const std::string regular = file("data.bin", "12345");
  const std::string folder = directory("folder");
  const Lookup of_file = look_up(regular);
  ASSERT_EQ(of_file.fault, LookupFault::none);
  EXPECT_EQ(of_file.status.kind, NodeKind::regular);
  EXPECT_EQ(of_file.status.size, 5u);
  const Lookup of_folder = look_up(folder);
  ASSERT_EQ(of_folder.fault, LookupFault::none);
  EXPECT_EQ(of_folder.status.kind, NodeKind::directory);
  // The file and the directory have different identities, while "folder/." with a forward slash
  // looks up the same directory as "folder".
  EXPECT_FALSE(of_folder.status.identity == of_file.status.identity);
  EXPECT_TRUE(look_up(folder + "/.").status.identity == of_folder.status.identity);
  EXPECT_EQ(look_up(root_ + "\\gone").fault, LookupFault::missing);
}

// The ä€ name is made from UTF-8 bytes, so the listing must give those same bytes back.
TEST_F(PlatformFiles, ListingGivesUtf8NamesWithoutDotEntries) {
  directory("d");
  file("d\\\xC3\xA4\xE2\x82\xAC.txt", "");
  file("d\\plain", "");
  std::vector<std::string> names;
  SystemError error;
  ASSERT_TRUE(list_directory(root_ + "/d", names, error)) << error.text();
  // Listing order is not fixed; sorted, "plain" comes first, because std::string compares bytes as
  // unsigned and 'p' (0x70) is below 0xC3.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"plain", "\xC3\xA4\xE2\x82\xAC.txt"}));
  names.clear();
  EXPECT_FALSE(list_directory(root_ + "\\none", names, error));
  EXPECT_TRUE(error.not_found()) << error.text();
}

TEST_F(PlatformFiles, RenameReplacesAndMappingReadsTheWholeFile) {
  const std::string from = file("from.bin", "new content");
  const std::string to = file("to.bin", "old");
  SystemError error;
  // The target exists ("old"), so this checks replacing; the mapping then reads all 11 bytes of
  // "new content".
  ASSERT_TRUE(rename_replacing(from, to, error)) << error.text();
  const MappedFile mapped(to);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.data()), mapped.size()), "new content");
  // An empty file maps with size 0.
  const MappedFile empty(file("empty.bin", ""));
  EXPECT_EQ(empty.size(), 0u);
}

TEST_F(PlatformFiles, CreateDirectoriesMakesEveryMissingLevelAndNamesTheOneItCannot) {
  const std::string deepest = root_ + "\\a\\b\\c";
  create_directories(deepest);
  // Recorded outermost first, so TearDown removes c, then b, then a.
  for (const char* made : {"a", "a\\b", "a\\b\\c"}) directories_.push_back(root_ + "\\" + made);
  EXPECT_EQ(look_up(deepest).status.kind, NodeKind::directory);
  create_directories(deepest);  // there already: nothing to do

  const std::string blocker = file("blocker", "in the way");
  try {
    create_directories(blocker + "\\sub\\deeper");
    ADD_FAILURE() << "a directory below a file was made";
  } catch (const OnefileError& error) {
    // Creating fails at blocker\sub, the first level below the file; the message names that level,
    // not the deepest path asked for.
    EXPECT_EQ(std::string(error.what()).rfind("cannot create directory '" + blocker + "\\sub': ", 0), 0u) << error.what();
  }
}

// A file and an empty subdirectory inside must not stop removal: afterwards the path looks up as
// missing.
TEST(WorkDirectory, IsRemovedWithItsFilesAndEmptyDirectories) {
  const std::string work = create_work_directory("removal-test-");
  SystemError error;
  File inside = File::create_new(work + "\\data.bin", error);
  ASSERT_TRUE(inside.valid()) << error.text();
  inside.close_checked(work + "\\data.bin");
  ASSERT_TRUE(create_directory(work + "\\empty", error)) << error.text();
  remove_work_directory(work.c_str());
  EXPECT_EQ(look_up(work).fault, LookupFault::missing);
}

TEST(OwnExecutablePath, IsThisProgramsFullPath) {
  const std::string path = own_executable_path();
  // Compares the last characters of the path with the test program's file name.
  EXPECT_EQ(path.substr(path.size() - std::string("windows_tool_platform_test.exe").size()),
            "windows_tool_platform_test.exe");
  EXPECT_EQ(look_up(path).status.kind, NodeKind::regular);
}

}  // namespace
}  // namespace onefile::platform
