// Real launcher images, started the way a user starts them: arguments, exit statuses, the
// target directory's life, the application's streams, and the failures a user can meet.
// The images and the test main modules they carry are built next to this program.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "content_digest.h"
#include "module_report.h"
#include "onefile_format.h"
#include "process_runner.h"
#include "test_files.h"

namespace {

std::wstring launcher(const wchar_t* name) { return own_directory() + L"\\" + name + L".exe"; }

std::wstring temp_directory() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring path = temp;
  if (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

// Names of the files and directories that match `pattern` (a path with wildcards).
std::vector<std::wstring> names_matching(const std::wstring& pattern) {
  std::vector<std::wstring> found;
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return found;
  do found.emplace_back(entry.cFileName);
  while (FindNextFileW(search, &entry));
  FindClose(search);
  return found;
}

// Directories named after the launcher's process id that are still in the temp directory.
std::vector<std::wstring> leftover_target_directories(DWORD launcher_id) {
  return names_matching(temp_directory() + L"\\onefile_" + std::to_wstring(launcher_id) + L"_*");
}

// A scratch directory for one test's reports and copies, removed with the fixture.
class LauncherRun : public ::testing::Test {
 protected:
  void TearDown() override { remove_tree(scratch_); }

  std::wstring report_path() const { return scratch_ + L"\\report.txt"; }

  // Starts `image` with argument 0 `typed` and `arguments`, asking the module for a report.
  process_result run(const std::wstring& image, const std::vector<std::wstring>& arguments,
                     std::vector<std::pair<std::wstring, std::wstring>> environment = {},
                     const std::wstring& typed = L"typed launcher name") {
    std::vector<std::wstring> line = {typed};
    line.insert(line.end(), arguments.begin(), arguments.end());
    process_options options;
    options.set_environment = std::move(environment);
    options.set_environment.emplace_back(L"ZOBRIN_TEST_REPORT", report_path());
    // A run of the test program must not look like a launcher's child.
    options.remove_environment = {L"ZOBRIN_ONEFILE_PARENT", L"ZOBRIN_ONEFILE_CHILD", L"ZOBRIN_ONEFILE_TIME_US",
                                  L"ZOBRIN_ONEFILE_RANDOM"};
    options.time_limit_ms = 30000;
    DeleteFileW(report_path().c_str());
    return run_process(image, join_command_line(line), options);
  }

  const std::wstring scratch_ = make_scratch_directory(L"e2e");
};

// The C run time writes its text-mode newline as CR LF.
const char module_stdout[] = "stdout line from the main module\r\n";
const char module_stderr[] = "stderr line from the main module\r\n";

}  // namespace

TEST_F(LauncherRun, ArgumentsReachTheApplicationUnchanged) {
  const std::vector<std::vector<std::wstring>> cases = {
      {},
      {L"a b", L"c"},
      {L"hello", L"hello world", L"a\"b", L"a\\b", L"a\\b c", L"end\\\\", L"C:\\Program Files\\"},
      {L"a\\\\ b", L"a\\\"b", L"say \"hi\"", L"\"", L"x\\\\\"", L"\\\\server\\share dir", L"a\tb"},
      {L"\x00e9t\x00e9", L"\x65e5\x672c\x8a9e", L"\xd83d\xde00 smile"},
      {L"carriage\rreturn", L"line\nfeed", L"vertical\vtab", L"trailing\\"},
      {L"one", L"", L"two"},
      {L"last", L""},
      {L""},
  };
  const std::wstring image = launcher(L"e2e_report");
  for (const auto& arguments : cases) {
    const process_result result = run(image, arguments);
    ASSERT_EQ(result.exit_code, 0u) << result.out << result.err;
    const module_report report = read_report(report_path());
    const std::vector<std::wstring> argv = report.all("argv");
    ASSERT_EQ(argv.size(), arguments.size() + 1);
    EXPECT_EQ(report.one("argc"), std::to_wstring(arguments.size() + 1));
    EXPECT_EQ(report.one("argv_terminated"), L"yes");
    // Argument 0 is the launcher's module path; what was typed travels in the environment.
    EXPECT_EQ(argv[0], report.one("process_image"));
    EXPECT_EQ(_wcsicmp(argv[0].c_str(), image.c_str()), 0) << narrow(argv[0]);
    EXPECT_EQ(report.one("ZOBRIN_ORIGINAL_ARGV0"), L"typed launcher name");
    for (std::size_t i = 0; i < arguments.size(); ++i)
      EXPECT_EQ(argv[i + 1], arguments[i]) << "argument " << i + 1 << " of " << arguments.size();
  }
}

TEST_F(LauncherRun, ExitStatusOfTheApplicationIsTheLaunchersStatus) {
  for (DWORD status : {0u, 5u, 7u, 256u, 0xC0000005u, 0xFFFFFFFFu}) {
    const process_result result =
        run(launcher(L"e2e_report"), {}, {{L"ZOBRIN_TEST_EXIT", std::to_wstring(status)}});
    EXPECT_EQ(result.exit_code, status);
    EXPECT_FALSE(result.timed_out);
  }
}

TEST_F(LauncherRun, ApplicationRunsFromAFreshTargetDirectoryThatIsRemovedAfterwards) {
  const process_result result = run(launcher(L"e2e_report"), {L"x"});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(result.out, module_stdout);
  EXPECT_EQ(result.err, module_stderr);

  const module_report report = read_report(report_path());
  const std::wstring module_path = report.one("module_path");
  const std::wstring launcher_id = std::to_wstring(result.process_id);
  EXPECT_EQ(report.one("ZOBRIN_ONEFILE_PARENT"), launcher_id);
  EXPECT_NE(report.one("process_id"), launcher_id) << "the module runs in the child";
  const std::wregex expected_path(std::regex_replace(temp_directory(), std::wregex(LR"([\\.^$|()\[\]{}*+?])"),
                                                     LR"(\$&)") +
                                  LR"(\\onefile_)" + launcher_id + LR"(_\d{6}_[A-Za-z0-9_-]{11}\\report_module\.dll)");
  EXPECT_TRUE(std::regex_match(module_path, expected_path)) << narrow(module_path);
  EXPECT_EQ(report.one("ZOBRIN_ONEFILE_DIRECTORY"), own_directory());
  EXPECT_EQ(report.one("ZOBRIN_ORIGINAL_ARGV0"), L"typed launcher name");
  // The child took its parent's marker out of its environment before the application ran.
  EXPECT_EQ(report.one("ZOBRIN_ONEFILE_CHILD"), L"");

  const std::string module_size = std::to_string(read_file(own_directory() + L"\\apps\\report\\report_module.dll").size());
  const std::vector<std::wstring> files = report.all("file");
  const std::vector<std::wstring> expected_files = {
      L"data\\empty.bin|0", L"data\\nested\\deep\\notes.txt|18", L"readme.txt|43",
      L"report_module.dll|" + widen(module_size)};
  EXPECT_EQ(std::vector<std::wstring>(files.begin(), files.end()).size(), expected_files.size());
  for (const auto& file : expected_files)
    EXPECT_NE(std::find(files.begin(), files.end(), file), files.end()) << narrow(file);

  EXPECT_FALSE(directory_exists(module_path.substr(0, module_path.find_last_of(L'\\'))));
  EXPECT_TRUE(leftover_target_directories(result.process_id).empty());
}

// ZOBRIN_ONEFILE_TRACE=<file>: one trace holds both roles' decisions in order (the child
// inherits the variable), and the run itself is unchanged; =1 writes the same lines to
// standard error; unset, nothing is written.
TEST_F(LauncherRun, ATraceShowsEveryDecisionOfBothRoles) {
  const std::wstring trace_path = scratch_ + L"\\trace.txt";
  const process_result traced = run(launcher(L"e2e_report"), {L"x"}, {{L"ZOBRIN_ONEFILE_TRACE", trace_path}});
  ASSERT_EQ(traced.exit_code, 0u) << traced.err;
  EXPECT_EQ(traced.out, module_stdout);
  EXPECT_EQ(traced.err, module_stderr);
  const std::string trace = read_file(trace_path);
  const std::string parent = "zobrin-onefile " + std::to_string(traced.process_id) + " parent [0-9]+\\.[0-9] ms: ";
  const std::string child = "zobrin-onefile [0-9]+ child [0-9]+\\.[0-9] ms: ";
  const std::regex expected(
      parent + "path spec '\\{TEMP\\}\\\\onefile_\\{PID\\}_\\{TIME_US\\}_\\{RANDOM\\}' expands to '[^\\r]+'\\r\\n" +
      parent + "created the run directory, held and private [^\\r]+\\r\\n" +
      parent + "unpacked 4 entries, [0-9]+ bytes, with [0-9] writers beside the walk, in [0-9.]+ ms\\r\\n" +
      parent + "started child [0-9]+: [^\\r]+e2e_report\\.exe\"? x\\r\\n" +
      "(" + child + "path spec [^\\r]+\\r\\n|" + parent + "sweep: [^\\r]+\\r\\n)+" +
      parent + "the child ended with status 0x00000000\\r\\n" +
      "(" + parent + "sweep: [^\\r]+\\r\\n)*" +
      parent + "clean-up: removed everything, in [0-9.]+ ms\\r\\n(" + parent + "sweep: [^\\r]+\\r\\n)*");
  EXPECT_TRUE(std::regex_match(trace, expected)) << trace;
  // The sweep runs also after so short a run, and says what it found.
  EXPECT_TRUE(std::regex_search(trace, std::regex(parent + "sweep: [0-9]+ candidates of the run directories' shape")))
      << trace;

  const process_result to_stderr = run(launcher(L"e2e_report"), {}, {{L"ZOBRIN_ONEFILE_TRACE", L"1"}});
  EXPECT_EQ(to_stderr.exit_code, 0u);
  EXPECT_TRUE(std::regex_search(to_stderr.err, std::regex(child + "path spec ")))
      << to_stderr.err;
  const process_result untraced = run(launcher(L"e2e_report"), {});
  EXPECT_EQ(untraced.err, module_stderr);
}

// What the application leaves in its directory goes with it: a tree with paths over 700 units
// (beyond MAX_PATH, where SHFileOperationW gave up) and read-only files.
TEST_F(LauncherRun, TheApplicationsLongPathsAndReadOnlyFilesAreRemoved) {
  const process_result result = run(launcher(L"e2e_report"), {}, {{L"ZOBRIN_TEST_LEAVE", L"deep,readonly,file"}});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  const std::wstring module_path = read_report(report_path()).one("module_path");
  EXPECT_FALSE(directory_exists(module_path.substr(0, module_path.find_last_of(L'\\'))));
  EXPECT_TRUE(leftover_target_directories(result.process_id).empty());
}

// The 64-bit FNV-1a hash of `content` in hex, as the report module's digest lines give it.
std::wstring content_digest(const std::string& content) {
  return content_digest_text(continue_content_hash(
      empty_content_hash, reinterpret_cast<const unsigned char*>(content.data()), content.size()));
}

// Many small files (3,000 of 1 to 8 KB in 300 directories), which the parent writes with one
// writer per processor (two on a machine of two) and removes with as many threads: the
// application sees every file with its content, and nothing is left afterwards.
TEST_F(LauncherRun, ManySmallFilesRoundTripAndLeaveNothing) {
  const process_result result = run(launcher(L"e2e_small_files"), {}, {{L"ZOBRIN_TEST_DIGEST", L"1"}});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  const module_report report = read_report(report_path());
  const std::vector<std::wstring> seen = report.all("digest");
  const std::wstring staged = own_directory() + L"\\apps\\small_files";
  std::set<std::wstring> expected;
  for (const auto& file : files_below(staged)) expected.insert(file + L"|" + content_digest(read_file(staged + L"\\" + file)));
  EXPECT_EQ(expected.size(), 3001u);
  EXPECT_EQ(std::set<std::wstring>(seen.begin(), seen.end()), expected);
  EXPECT_EQ(seen.size(), expected.size());

  const std::wstring module_path = report.one("module_path");
  EXPECT_FALSE(directory_exists(module_path.substr(0, module_path.find_last_of(L'\\'))));
  EXPECT_TRUE(leftover_target_directories(result.process_id).empty());
}

// A fixed target directory (a spec without {PID}, {TIME_US} or {RANDOM}) that already holds
// the user's files: the clean-up removes exactly what the run wrote and the directories it
// created, and leaves the directory itself, the user's files and what the application wrote
// outside the run's own directories. A fixed directory that the run created goes whole.
TEST_F(LauncherRun, AFixedTargetDirectoryKeepsWhatTheRunDidNotWrite) {
  const std::wstring fixed = temp_directory() + L"\\zobrin_e2e_fixed_target";
  remove_tree(fixed);
  ASSERT_TRUE(CreateDirectoryW(fixed.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((fixed + L"\\data").c_str(), nullptr));
  write_file(fixed + L"\\user.txt", "the user's file");
  write_file(fixed + L"\\data\\user.txt", "another of the user's files");

  const process_result result = run(launcher(L"e2e_fixed_target"), {}, {{L"ZOBRIN_TEST_LEAVE", L"file"}});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(read_report(report_path()).one("module_path"), fixed + L"\\report_module.dll");
  const std::vector<std::wstring> left = {L"data\\user.txt", L"made by the application.txt", L"user.txt"};
  EXPECT_EQ(files_below(fixed), left);
  EXPECT_EQ(read_file(fixed + L"\\user.txt"), "the user's file");
  EXPECT_EQ(read_file(fixed + L"\\data\\user.txt"), "another of the user's files");
  EXPECT_FALSE(directory_exists(fixed + L"\\data\\nested"));

  remove_tree(fixed);
  const process_result fresh = run(launcher(L"e2e_fixed_target"), {}, {{L"ZOBRIN_TEST_LEAVE", L"file,deep,readonly"}});
  ASSERT_EQ(fresh.exit_code, 0u) << fresh.err;
  EXPECT_FALSE(directory_exists(fixed));
  remove_tree(fixed);
}

// An application that starts the launcher again while the parent waits: the second instance
// takes the child role and runs the same main module from the same directory, unpacking
// nothing (the first instance's traces are still there).
TEST_F(LauncherRun, LauncherStartedByTheApplicationRunsFromTheSameDirectory) {
  const process_result result = run(launcher(L"e2e_report"), {L"again"}, {{L"ZOBRIN_TEST_RELAUNCH", L"same"}});
  ASSERT_EQ(result.exit_code, 0u) << result.out << result.err;
  EXPECT_EQ(result.out, std::string(module_stdout) + module_stdout);
  const module_report first = read_report(report_path());
  const module_report second = read_report(report_path() + L".second");
  EXPECT_EQ(first.one("second_status"), L"0");
  EXPECT_EQ(second.one("module_path"), first.one("module_path"));
  EXPECT_EQ(second.one("ZOBRIN_ONEFILE_PARENT"), std::to_wstring(result.process_id));
  EXPECT_EQ(second.all("argv"), first.all("argv"));
  const std::vector<std::wstring> files = second.all("file");
  EXPECT_NE(std::find(files.begin(), files.end(), L"marker.txt|0"), files.end());
  EXPECT_NE(std::find(files.begin(), files.end(), L"readme.txt|0"), files.end()) << "readme.txt was unpacked again";
  EXPECT_TRUE(leftover_target_directories(result.process_id).empty());
}

namespace {

struct failing_module_case {
  const wchar_t* image;
  std::vector<std::pair<std::wstring, std::wstring>> environment;
  const char* out_pattern;  // ECMAScript regular expressions over the whole stream
  const char* err_pattern;
};

}  // namespace

// Whatever goes wrong in the child, the parent passes on status 2 and removes the directory.
// The application whose DLL is missing in e2e_missing_dependency, with it.
TEST_F(LauncherRun, AnApplicationWithEveryDependencyShippedRuns) {
  const process_result result = run(launcher(L"e2e_dependency_shipped"), {});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.out, "the chain gave 42\r\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(LauncherRun, MainModuleFailuresEndWithStatus2AndNoDirectoryLeft) {
  const failing_module_case cases[] = {
      {L"e2e_decorated", {}, "Error, DLL entry point not found\\.\r\n", ""},
      {L"e2e_wrong_case", {}, "Error, DLL entry point not found\\.\r\n", ""},
      // The first entry is a text file: the loader refuses it, and its text names the file.
      {L"e2e_text_main", {}, "", "Error, load DLL\\. \\(\\[Error 193\\] [^%\n]*\\\\readme\\.txt[^%\n]*\\)\r\n"},
      // The main module's chain of DLLs ends in one that is neither in the application nor in
      // the system.
      {L"e2e_missing_dependency", {}, "",
       "Error, load DLL\\. '[^'\n]*\\\\chain_main_module\\.dll' needs 'far_dependency\\.dll' \\(through "
       "'chain_first\\.dll', 'chain_second\\.dll'\\), which is neither in the application nor in the system\\. "
       "\\(\\[Error 126\\] [^%\n]+\\)\r\n"},
      // A second instance in the child role, pointed at a directory that was never unpacked:
      // its main module file is missing.
      {L"e2e_report",
       {{L"ZOBRIN_TEST_RELAUNCH", L"other-directory"}},
       "stdout line from the main module\r\n",
       "stderr line from the main module\r\nError, load DLL\\. \\(\\[Error 126\\] [^\n]+\\)\r\n"},
  };
  for (const auto& c : cases) {
    const process_result result = run(launcher(c.image), {}, c.environment);
    EXPECT_EQ(result.exit_code, 2u) << narrow(c.image);
    EXPECT_TRUE(std::regex_match(result.out, std::regex(c.out_pattern))) << narrow(c.image) << ": " << result.out;
    EXPECT_TRUE(std::regex_match(result.err, std::regex(c.err_pattern))) << narrow(c.image) << ": " << result.err;
    EXPECT_TRUE(leftover_target_directories(result.process_id).empty()) << narrow(c.image);
  }
}

namespace {

// Offset of the attached data in a launcher image: the header followed by the frame magic.
std::size_t attached_data_offset(const std::string& image) {
  const std::string signature =
      std::string(reinterpret_cast<const char*>(onefile_format::attached_data_header),
                  onefile_format::attached_data_header_size) +
      std::string(reinterpret_cast<const char*>(onefile_format::zstd_frame_magic), sizeof onefile_format::zstd_frame_magic);
  const std::size_t offset = image.find(signature);
  EXPECT_NE(offset, std::string::npos);
  EXPECT_EQ(image.find(signature, offset + 1), std::string::npos) << "the signature must be unique";
  return offset;
}

// Offset of the first block header of the frame that starts at `frame`.
std::size_t first_block_offset(const std::string& image, std::size_t frame) {
  const unsigned char descriptor = static_cast<unsigned char>(image[frame + 4]);
  const bool single_segment = descriptor & 0x20;
  const std::size_t dictionary_sizes[] = {0, 1, 2, 4};
  const std::size_t content_size_sizes[] = {single_segment ? 1u : 0u, 2, 4, 8};
  return frame + 5 + (single_segment ? 0 : 1) + dictionary_sizes[descriptor & 3] + content_size_sizes[descriptor >> 6];
}

struct damage_case {
  const char* what;
  void (*damage)(std::string& image, std::size_t attached);
  const char* out;
};

}  // namespace

// Copies of a working image with damaged attached data: the run ends before anything is
// written, and says why on standard output.
TEST_F(LauncherRun, DamagedAttachedDataEndsWithStatus2AndWritesNothing) {
  const damage_case cases[] = {
      {"header", [](std::string& image, std::size_t at) { image[at + onefile_format::attached_data_header_size - 1] ^= 0x02; },
       "Error, couldn't find attached data header.\r\n"},
      {"frame",
       [](std::string& image, std::size_t at) {
         // Block type 3 is reserved.
         image[first_block_offset(image, at + onefile_format::attached_data_header_size)] |= 0x06;
       },
       "Error, couldn't decode attached data.\r\n"},
  };
  const std::string original = read_file(launcher(L"e2e_report"));
  for (const auto& c : cases) {
    std::string image = original;
    c.damage(image, attached_data_offset(image));
    const std::wstring copy = scratch_ + L"\\damaged-" + widen(c.what) + L".exe";
    std::ofstream(narrow(copy), std::ios::binary).write(image.data(), image.size());
    const process_result result = run(copy, {});
    EXPECT_EQ(result.exit_code, 2u) << c.what;
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.err, "") << c.what;
    EXPECT_TRUE(leftover_target_directories(result.process_id).empty()) << c.what;
    EXPECT_FALSE(file_exists(report_path())) << c.what;
  }
}

namespace {

struct unusable_spec_case {
  const wchar_t* image;
  std::vector<std::pair<std::wstring, std::wstring>> environment;
  const char* err;
};

// A temporary directory longer than MAX_PATH: GetTempPathW fails for it (TMP is read first).
const std::wstring overlong_temp = L"C:\\" + std::wstring(4042, L't');

}  // namespace

// A target directory spec that cannot be expanded, or whose full path needs 4096 units or
// more, ends the run with status 3 before anything is written. A failed expansion is reported
// whatever text it left (even none); a full path that does not fit ends silently.
TEST_F(LauncherRun, UnusableTargetDirectorySpecsEndWithStatus3) {
  const unusable_spec_case cases[] = {
      {L"e2e_unknown_keyword", {}, "Error, couldn't runtime expand spec '{TEMP}\\onefile_{NOSUCH}'.\r\n"},
      {L"e2e_unknown_keyword_alone", {}, "Error, couldn't runtime expand spec '{NOSUCH}'.\r\n"},
      {L"e2e_full_path_too_long", {}, ""},
      {L"e2e_expansion_too_long", {}, nullptr},
      // No temporary directory: {TEMP} fails rather than leave the root of the current drive.
      {L"e2e_report",
       {{L"TMP", overlong_temp}, {L"TEMP", overlong_temp}},
       "Error, couldn't runtime expand spec '{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}'.\r\n"},
  };
  for (const auto& c : cases) {
    const process_result result = run(launcher(c.image), {}, c.environment);
    EXPECT_FALSE(result.timed_out) << narrow(c.image);
    EXPECT_EQ(result.exit_code, 3u) << narrow(c.image);
    EXPECT_EQ(result.out, "") << narrow(c.image);
    const std::string expected =
        c.err != nullptr ? c.err : "Error, couldn't runtime expand spec '" + std::string(4100, 'x') + "'.\r\n";
    EXPECT_EQ(result.err, expected) << narrow(c.image);
    EXPECT_FALSE(file_exists(report_path())) << narrow(c.image);
    EXPECT_TRUE(names_matching(L"C:\\onefile_" + std::to_wstring(result.process_id) + L"_*").empty());
    EXPECT_TRUE(names_matching(L"Z:\\onefile_" + std::to_wstring(result.process_id) + L"_*").empty());
  }
}
