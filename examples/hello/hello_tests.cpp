// The hello example, started as a user would start it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "process_runner.h"

namespace {

std::wstring temp_directory() {
  wchar_t path[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, path);
  return path;
}

TEST(HelloExample, ShowsItsArgumentsItsOriginAndItsDataAndEndsWithTheChosenStatus) {
  const std::wstring hello = own_directory() + L"\\hello.exe";
  const process_result run = run_process(hello, join_command_line({L"hello", L"two words", L"--exit", L"42"}));
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 42u) << run.err;
  std::string out = run.out;  // the C run time writes text lines ending in CR LF
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  const char* lines[] = {
      "argument 1: two words\n",
      "argument 2: --exit\n",
      "argument 3: 42\n",
      "started as: hello\n",
      "data\\greeting.txt: Greetings from the data directory, unpacked next to the main module.\n",
  };
  for (const char* line : lines) EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
  // Argument 0 is the launcher's own path, and the module runs from its unpacked copy.
  EXPECT_NE(out.find("argument 0: " + narrow(hello) + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("running from: " + narrow(temp_directory()) + "onefile_"), std::string::npos) << out;
}

}  // namespace
