// Launchers whose main module is a program (report_program.exe, a console program that imports
// program_helper.dll of its application), started the way a user starts them, against the same
// program started directly: its command line, standard input, environment, current directory
// and exit status; the run directory's life; a second instance; a killed parent; a missing DLL;
// a cached launcher.
//
// Every test gives its launches a temporary directory of their own (TMP and TEMP), so that what
// a run leaves there is its own; the reports lie apart from it.
#include <windows.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../reliability/names_in.h"
#include "module_report.h"
#include "process_runner.h"
#include "test_files.h"

namespace {

std::wstring launcher(const wchar_t* name) { return own_directory() + L"\\" + name + L".exe"; }

// The program as the build staged it, started directly for comparison.
std::wstring staged_program() { return own_directory() + L"\\apps\\program\\report_program.exe"; }

std::wstring directory_of(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

// The program's two lines (the C run time's text mode ends them with CR LF).
const char program_stdout[] = "stdout line from the main module\r\n";
const char program_stderr[] = "stderr line from the main module\r\n";

class ProgramLauncher : public ::testing::Test {
 protected:
  void TearDown() override {
    remove_tree(temp_);
    remove_tree(reports_);
  }

  std::wstring report_path() const { return reports_ + L"\\report.txt"; }

  // Starts `executable` with the literal command line `line`, the program reporting; every run
  // has this test's temporary directory.
  process_result run(const std::wstring& executable, const std::wstring& line,
                     std::vector<std::pair<std::wstring, std::wstring>> environment = {}, std::string input = {}) {
    process_options options;
    options.set_environment = std::move(environment);
    options.set_environment.insert(options.set_environment.end(), {{L"TMP", temp_},
                                                                   {L"TEMP", temp_},
                                                                   {L"ZOBRIN_TEST_REPORT", report_path()},
                                                                   {L"ZOBRIN_TEST_LAUNCHER", executable}});
    options.remove_environment = {L"ZOBRIN_ONEFILE_PARENT", L"ZOBRIN_ONEFILE_CHILD", L"ZOBRIN_ONEFILE_TIME_US",
                                  L"ZOBRIN_ONEFILE_RANDOM"};
    options.time_limit_ms = 30000;
    options.input = std::move(input);
    DeleteFileW(report_path().c_str());
    return run_process(executable, line, options);
  }

  const std::wstring temp_ = make_scratch_directory(L"program-temp");
  const std::wstring reports_ = make_scratch_directory(L"program-reports");
};

// The text after argument 0 of each command line, byte for byte as a user could type it:
// nothing, plain words, quoted ones, empty ones, backslashes before quotes, non-Latin text,
// runs of blanks and tabs, and quoting that no rebuilt command line would write.
const wchar_t* const argument_texts[] = {
    L"",
    L" a b",
    L" \"a b\" c",
    L" one \"\" two",
    L" \"\"",
    L" a\\\"b \"end\\\\\" x\\\\\\\"y \\\\server\\share",
    L" \x00e9t\x00e9 \x65e5\x672c\x8a9e \xd83d\xde00",
    L"   spaced\targs  ",
    L" a\"b\"c \"unterminated",
};

TEST_F(ProgramLauncher, ArgumentsArriveAsADirectStartGivesThem) {
  for (const wchar_t* text : argument_texts) {
    SCOPED_TRACE(narrow(text));
    const process_result direct = run(staged_program(), std::wstring(L"report_program.exe") + text);
    ASSERT_EQ(direct.exit_code, 0u) << direct.err;
    const module_report expected = read_report(report_path());
    const process_result launched = run(launcher(L"e2e_program"), std::wstring(L"\"typed name\"") + text);
    ASSERT_EQ(launched.exit_code, 0u) << launched.err;
    const module_report seen = read_report(report_path());
    std::vector<std::wstring> expected_arguments = expected.all("argv");
    std::vector<std::wstring> seen_arguments = seen.all("argv");
    ASSERT_FALSE(seen_arguments.empty());
    // Argument 0 is the unpacked program's own path, quoted at the head of its command line.
    EXPECT_EQ(seen_arguments.front(), seen.one("module_path"));
    EXPECT_EQ(seen.one("command_line"), L"\"" + seen.one("module_path") + L"\"" + text);
    expected_arguments.erase(expected_arguments.begin());
    seen_arguments.erase(seen_arguments.begin());
    EXPECT_EQ(seen_arguments, expected_arguments);
    EXPECT_EQ(seen.one("ZOBRIN_ORIGINAL_ARGV0"), L"typed name");
  }
}

TEST_F(ProgramLauncher, TheProgramsStatusPassesOnWithAll32Bits) {
  for (const DWORD status : {0u, 1u, 255u, 256u, 0x7FFFFFFFu, 0x80000000u, 0xC000013Au, 0xFFFFFFFFu}) {
    const process_result result =
        run(launcher(L"e2e_program"), L"app", {{L"ZOBRIN_TEST_EXIT", std::to_wstring(status)}});
    EXPECT_EQ(result.exit_code, status);
    EXPECT_FALSE(result.timed_out);
  }
  EXPECT_TRUE(names_in(temp_).empty()) << names_in(temp_).size() << " names left";
}

// The parent starts the unpacked program itself: its streams (standard input included), current
// directory and environment are the launcher's with the application's variables and without
// the child marker; its DLL comes from its own directory; the directory goes afterwards.
TEST_F(ProgramLauncher, TheParentStartsTheProgramWithItsStreamsDirectoryAndEnvironment) {
  const std::string input = "piped \xd0\x9f\xd1\x80\xd0\xb8 input\nsecond line\n";
  const process_result result =
      run(launcher(L"e2e_program"), L"typed x", {{L"ZOBRIN_TEST_STDIN", L"1"}}, input);
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(result.out, program_stdout);
  EXPECT_EQ(result.err, program_stderr);
  const module_report report = read_report(report_path());
  EXPECT_EQ(report.one("stdin"), widen(input));
  EXPECT_EQ(report.one("helper"), L"42");
  EXPECT_EQ(report.one("process_image"), report.one("module_path"));
  EXPECT_EQ(report.one("parent_process_id"), std::to_wstring(result.process_id)) << "no second launcher between";
  EXPECT_EQ(report.one("ZOBRIN_ONEFILE_PARENT"), std::to_wstring(result.process_id));
  EXPECT_EQ(report.one("ZOBRIN_ONEFILE_CHILD"), L"");
  EXPECT_EQ(report.one("ZOBRIN_ONEFILE_DIRECTORY"), own_directory());
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  EXPECT_EQ(report.one("current_directory"), current);
  const std::wstring module_path = report.one("module_path");
  EXPECT_TRUE(std::regex_match(module_path, std::wregex(LR"(.*\\onefile_\d+_\d{6}_[A-Za-z0-9_-]{11}\\report_program\.exe)")))
      << narrow(module_path);
  EXPECT_FALSE(directory_exists(directory_of(module_path)));
  EXPECT_TRUE(names_in(temp_).empty()) << names_in(temp_).size() << " names left";
}

// The program starts the launcher again while the parent waits: that instance starts the
// program from the same directory, unpacking nothing, and passes its status on.
TEST_F(ProgramLauncher, ASecondInstanceStartsTheProgramFromTheSameDirectory) {
  const process_result result =
      run(launcher(L"e2e_program"), L"app again", {{L"ZOBRIN_TEST_RELAUNCH", L"same"}, {L"ZOBRIN_TEST_EXIT", L"7"}});
  EXPECT_EQ(result.exit_code, 7u) << result.err;
  const module_report first = read_report(report_path());
  const module_report second = read_report(report_path() + L".second");
  EXPECT_EQ(first.one("second_status"), L"7");
  EXPECT_EQ(second.one("module_path"), first.one("module_path"));
  EXPECT_NE(second.one("process_id"), first.one("process_id"));
  EXPECT_EQ(second.one("ZOBRIN_ONEFILE_PARENT"), std::to_wstring(result.process_id));
  EXPECT_EQ(second.all("argv").size(), 2u);
  const std::vector<std::wstring> files = second.all("file");
  EXPECT_NE(std::find(files.begin(), files.end(), L"marker.txt|0"), files.end());
  EXPECT_NE(std::find(files.begin(), files.end(), L"readme.txt|0"), files.end()) << "readme.txt was unpacked again";
  EXPECT_TRUE(names_in(temp_).empty()) << names_in(temp_).size() << " names left";
}

// However the launcher ends, the program ends with it.
TEST_F(ProgramLauncher, AParentEndedByForceTakesTheProgramAlong) {
  process_options options;
  options.set_environment = {{L"TMP", temp_},
                             {L"TEMP", temp_},
                             {L"ZOBRIN_TEST_REPORT", report_path()},
                             {L"ZOBRIN_TEST_WAIT_FOR", reports_ + L"\\never"}};
  options.remove_environment = {L"ZOBRIN_ONEFILE_PARENT", L"ZOBRIN_ONEFILE_CHILD"};
  const PROCESS_INFORMATION parent = start_process(launcher(L"e2e_program"), L"app", options);
  ASSERT_NE(parent.hProcess, nullptr);
  for (int waited = 0; waited < 600 && !file_exists(report_path()); ++waited) Sleep(50);
  const HANDLE program =
      OpenProcess(SYNCHRONIZE, FALSE, std::stoul(read_report(report_path()).one("process_id")));
  ASSERT_NE(program, nullptr);
  ASSERT_TRUE(TerminateProcess(parent.hProcess, 0xDEAD));
  EXPECT_EQ(WaitForSingleObject(program, 1000), WAIT_OBJECT_0) << "the program outlived its launcher";
  CloseHandle(program);
  CloseHandle(parent.hProcess);
  CloseHandle(parent.hThread);
}

// A program whose DLL is missing never runs: the system's loader ends it, and the launcher
// names the program and the missing DLL in its message, removes the directory (the diagnosis
// let go of the files it read) and ends with status 2.
TEST_F(ProgramLauncher, AProgramWhoseDllIsMissingIsNamedInTheMessage) {
  const process_result result = run(launcher(L"e2e_program_missing_dll"), L"app");
  EXPECT_EQ(result.exit_code, 2u);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(std::regex_match(result.err, std::regex(R"(Error, couldn't start program\. '[^\n]*\\report_program\.exe' needs 'program_helper\.dll', )"
                                                      R"(which is neither in the application nor in the system\. )"
                                                      R"(\(\[Error 126\] [^\n]+\)\r\n)")))
      << result.err;
  EXPECT_FALSE(file_exists(report_path()));
  EXPECT_TRUE(names_in(temp_).empty()) << names_in(temp_).size() << " names left";
}

// A cached launcher starts the cached program itself and waits: the first start unpacks, a
// later one finds what the first one's program left in the cache.
TEST_F(ProgramLauncher, ACachedLauncherStartsTheCachedProgramItself) {
  const process_result cold = run(launcher(L"e2e_program_cached"), L"app one",
                                  {{L"ZOBRIN_TEST_EXIT", L"0xC0000123"}, {L"ZOBRIN_TEST_LEAVE", L"file"}});
  EXPECT_EQ(cold.exit_code, 0xC0000123u) << cold.err;
  EXPECT_EQ(cold.out, program_stdout);
  const module_report first = read_report(report_path());
  EXPECT_EQ(first.one("parent_process_id"), std::to_wstring(cold.process_id));
  EXPECT_EQ(first.one("helper"), L"42");
  EXPECT_EQ(first.one("ZOBRIN_ORIGINAL_ARGV0"), L"app");
  const std::wstring cache = directory_of(first.one("module_path"));
  EXPECT_EQ(cache.rfind(temp_ + L"\\ZobrinTests\\CachedProgram\\", 0), 0u) << narrow(cache);

  const process_result warm = run(launcher(L"e2e_program_cached"), L"app two", {{L"ZOBRIN_TEST_EXIT", L"5"}});
  EXPECT_EQ(warm.exit_code, 5u) << warm.err;
  const module_report second = read_report(report_path());
  EXPECT_EQ(second.one("module_path"), first.one("module_path"));
  EXPECT_EQ(second.one("parent_process_id"), std::to_wstring(warm.process_id));
  const std::vector<std::wstring> files = second.all("file");
  EXPECT_NE(std::find(files.begin(), files.end(), L"made by the application.txt|0"), files.end());
  EXPECT_EQ(second.all("argv").back(), L"two");
}

}  // namespace
