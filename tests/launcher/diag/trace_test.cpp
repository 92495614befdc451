// The trace's sink and line format. Each case runs in a process of its own (a death test's
// child), since the trace is set up once per process, as in a launcher.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "diag/trace.h"
#include "test_files.h"

namespace {

// The trace file of the running test, with whatever is in it already kept.
std::wstring trace_file() { return per_test_directory() + L"\\trace.txt"; }

// In a child process: starts the trace with ZOBRIN_ONEFILE_TRACE set to `value`, writes two
// lines as `role` and a fatal message's pieces, and ends with status 0.
[[noreturn]] void trace_two_lines(const wchar_t* value) {
  SetEnvironmentVariableW(L"ZOBRIN_ONEFILE_TRACE", value);
  start_trace();
  set_trace_role("parent");
  trace({"target directory '", L"C:\\\u041f\u0440\u0438", "', ", 3u, " writers, status ", trace_hex{0xC0000135},
         ", in ", trace_since{trace_clock()}});
  trace({"no path: ", static_cast<const wchar_t*>(nullptr)});
  const message_piece message[] = {{"Error, failed to open '", nullptr}, {nullptr, L"C:\\x"}, {"' for writing.", nullptr}};
  trace_reported_message(message, 3);
  std::exit(0);
}

// The line's prefix, "zobrin-onefile <pid> <role> <ms> ms: ", in std::regex's syntax and in
// the simpler one of death tests' output patterns.
const std::string prefix = "zobrin-onefile [0-9]+ parent [0-9]+\\.[0-9] ms: ";
const std::string output_prefix = "zobrin-onefile \\d+ parent \\d+\\.\\d ms: ";

TEST(TraceDeathTest, AFileGetsItsLinesAppendedWithProcessRoleAndTime) {
  write_file(trace_file(), "earlier run\r\n");
  EXPECT_EXIT(trace_two_lines(trace_file().c_str()), testing::ExitedWithCode(0), "^$");
  const std::string content = read_file(trace_file());
  const std::regex expected("earlier run\r\n" + prefix +
                            "target directory 'C:\\\\\xd0\x9f\xd1\x80\xd0\xb8', 3 writers, status 0xC0000135, in [0-9]+\\.[0-9] ms\r\n" + prefix +
                            "no path: \\(none\\)\r\n" + prefix + "reported: Error, failed to open 'C:\\\\x' for writing\\.\r\n");
  EXPECT_TRUE(std::regex_match(content, expected)) << content;
}

// On standard error the fatal message is not repeated: it stands there already.
TEST(TraceDeathTest, OneGoesToStandardErrorAndZeroOrNothingTracesNothing) {
  EXPECT_EXIT(trace_two_lines(L"1"), testing::ExitedWithCode(0),
              "^" + output_prefix + "target directory '.*', 3 writers, status 0xC0000135, in \\d+\\.\\d ms\r?\n" + output_prefix +
                  "no path: \\(none\\)\r?\n$");
  EXPECT_EXIT(trace_two_lines(L"0"), testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(trace_two_lines(nullptr), testing::ExitedWithCode(0), "^$");
  EXPECT_FALSE(file_exists(L"0"));
}

// A line longer than the buffer is cut and marked, never overrun.
TEST(TraceDeathTest, AnOverlongLineIsCutAndMarked) {
  EXPECT_EXIT(
      {
        SetEnvironmentVariableW(L"ZOBRIN_ONEFILE_TRACE", trace_file().c_str());
        start_trace();
        const std::wstring path(trace_line_capacity, L'a');
        trace({"long: ", path.c_str()});
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^$");
  const std::string content = read_file(trace_file());
  ASSERT_GT(content.size(), trace_line_capacity - 10);
  EXPECT_LT(content.size(), trace_line_capacity);
  EXPECT_EQ(content.substr(content.size() - 7), "aa...\r\n");
}

}  // namespace
