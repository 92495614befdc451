// Many users starting the same launcher at once: every launch unpacks into a directory of its
// own, passes its own child's status back, and removes its directory when done.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "names_in.h"
#include "process_runner.h"
#include "test_files.h"

namespace {

constexpr int launches = 20;
constexpr DWORD time_limit_ms = 60000;

// Statuses spread over the whole 32-bit range, different for every launch.
DWORD status_of_launch(int index) { return static_cast<DWORD>(index) * 0x0C000000u + static_cast<DWORD>(index) + 1; }

// Sets an environment variable of this process for the length of a scope; launches inherit it.
class scoped_variable {
 public:
  scoped_variable(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t saved[4096];
    const DWORD length = GetEnvironmentVariableW(name, saved, 4096);
    had_value_ = length > 0 && length < 4096;
    if (had_value_) saved_ = saved;
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~scoped_variable() { SetEnvironmentVariableW(name_, had_value_ ? saved_.c_str() : nullptr); }

 private:
  const wchar_t* name_;
  bool had_value_ = false;
  std::wstring saved_;
};

TEST(SimultaneousLaunches, TwentyLaunchesKeepApartAndCleanUp) {
  // A temporary directory for these launches alone: whatever they leave is theirs, even while
  // other tests run launchers at the same time.
  const std::wstring temp = make_scratch_directory(L"simultaneous");
  const std::wstring reports = make_scratch_directory(L"simultaneous-reports");
  const std::wstring image = own_directory() + L"\\reliability_app.exe";
  std::vector<PROCESS_INFORMATION> started(launches);
  {
    const scoped_variable tmp(L"TMP", temp);
    const scoped_variable temp_variable(L"TEMP", temp);
    for (int index = 0; index < launches; ++index) {
      std::wstring command_line = join_command_line(
          {image, std::to_wstring(status_of_launch(index)), reports + L"\\" + std::to_wstring(index) + L".txt"});
      STARTUPINFOW startup = {};
      startup.cb = sizeof startup;
      ASSERT_TRUE(CreateProcessW(image.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &started[index]))
          << "launch " << index << ": error " << GetLastError();
      CloseHandle(started[index].hThread);
    }
  }

  std::set<std::wstring> directories;
  const DWORD deadline = GetTickCount() + time_limit_ms;
  for (int index = 0; index < launches; ++index) {
    const DWORD now = GetTickCount();
    const DWORD left = now < deadline ? deadline - now : 0;
    const bool ended = WaitForSingleObject(started[index].hProcess, left) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(started[index].hProcess, 0xDEAD);
    DWORD status = 0;
    GetExitCodeProcess(started[index].hProcess, &status);
    CloseHandle(started[index].hProcess);
    EXPECT_TRUE(ended) << "launch " << index << " still running after " << time_limit_ms << " ms";
    EXPECT_EQ(status, status_of_launch(index)) << "launch " << index;

    bool reported = false;
    const std::string report = read_file(reports + L"\\" + std::to_wstring(index) + L".txt", &reported);
    EXPECT_TRUE(reported) << "launch " << index << " ran no main module";
    if (!reported) continue;
    const std::wstring directory(reinterpret_cast<const wchar_t*>(report.data()), report.size() / sizeof(wchar_t));
    EXPECT_EQ(_wcsnicmp(directory.c_str(), (temp + L"\\onefile_").c_str(), temp.size() + 9), 0)
        << "launch " << index << " unpacked into " << narrow(directory);
    EXPECT_FALSE(directory_exists(directory)) << "launch " << index << " left " << narrow(directory);
    directories.insert(directory);
  }
  EXPECT_EQ(directories.size(), static_cast<std::size_t>(launches)) << "target directories shared between launches";

  const auto left_behind = names_in(temp);
  for (const auto& name : left_behind) ADD_FAILURE() << "left in the temporary directory: " << narrow(name);
  remove_tree(temp);
  remove_tree(reports);
}

}  // namespace
