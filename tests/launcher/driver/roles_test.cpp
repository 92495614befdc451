// The role decision against live processes: role_probe (a program linked with the launcher
// library that prints the role it decides) is started with ZOBRIN_ONEFILE_PARENT naming a
// running copy of itself, another program, an ended process, or garbage.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "driver/roles.h"
#include "process_runner.h"
#include "win_override.h"
#include "../paths/zobrin_variables.h"

namespace {

std::wstring built_probe() { return own_directory() + L"\\role_probe.exe"; }

// A process started for the length of a test; ended and released when the test is done.
class running_program {
 public:
  running_program(const std::wstring& executable, const std::wstring& argument) {
    std::wstring line = join_command_line({executable, argument});
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &info_) != FALSE;
  }
  ~running_program() {
    if (!started_) return;
    TerminateProcess(info_.hProcess, 0);
    WaitForSingleObject(info_.hProcess, INFINITE);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  running_program(const running_program&) = delete;
  running_program& operator=(const running_program&) = delete;

  bool started() const { return started_; }
  DWORD id() const { return info_.dwProcessId; }

  // The executable path the system reports for the process, once it has been loaded.
  std::wstring image_path() const {
    wchar_t path[MAX_PATH * 4];
    for (int attempt = 0; attempt < 500; ++attempt) {
      if (K32GetModuleFileNameExW(info_.hProcess, nullptr, path, MAX_PATH * 4) != 0) return path;
      Sleep(10);
    }
    return L"";
  }

 private:
  PROCESS_INFORMATION info_ = {};
  bool started_ = false;
};

// What the variable names: nothing, or the process id of a program started for the case.
enum class named { value_only, built_probe, copied_probe, copied_probe_by_short_path, ended_probe };
// Which probe decides: the one built here, or the copy in a directory with a long name.
enum class decider { built, copy };

struct role_case {
  const char* label;
  named parent;
  const wchar_t* format;  // the variable's text, "#" standing for the id; nullptr: not set
  decider probe;
  const char* role;
};

void PrintTo(const role_case& c, std::ostream* os) { *os << c.label; }

class role_decision : public ::testing::TestWithParam<role_case> {
 protected:
  void SetUp() override {
    scratch_ = make_scratch_directory(L"roles");
    long_directory_ = scratch_ + L"\\probe directory with a long name";
    ASSERT_TRUE(CreateDirectoryW(long_directory_.c_str(), nullptr));
    copy_ = long_directory_ + L"\\role_probe.exe";
    ASSERT_TRUE(CopyFileW(built_probe().c_str(), copy_.c_str(), TRUE));
  }
  void TearDown() override { remove_tree(scratch_); }

  std::wstring short_copy_path() const {
    wchar_t shorter[MAX_PATH * 4];
    if (GetShortPathNameW(long_directory_.c_str(), shorter, MAX_PATH * 4) == 0) return L"";
    return std::wstring(shorter) + L"\\role_probe.exe";
  }

  std::string decide(const std::wstring& probe, const std::wstring& value, bool set) {
    process_options options;
    if (set)
      options.set_environment.emplace_back(L"ZOBRIN_ONEFILE_PARENT", value);
    else
      options.remove_environment.emplace_back(L"ZOBRIN_ONEFILE_PARENT");
    const process_result result = run_process(probe, join_command_line({probe}), options);
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(result.err, "");
    std::string role = result.out;
    while (!role.empty() && (role.back() == '\n' || role.back() == '\r')) role.pop_back();
    return role;
  }

  std::wstring scratch_;
  std::wstring long_directory_;
  std::wstring copy_;
};

TEST_P(role_decision, follows_the_named_process) {
  const role_case& c = GetParam();
  std::wstring waiting_path;
  switch (c.parent) {
    case named::value_only: break;
    case named::built_probe: waiting_path = built_probe(); break;
    case named::copied_probe: waiting_path = copy_; break;
    case named::copied_probe_by_short_path:
      waiting_path = short_copy_path();
      ASSERT_NE(waiting_path, copy_) << "Wine gives long directory names a short form";
      break;
    case named::ended_probe: waiting_path = built_probe(); break;
  }
  DWORD id = 0;
  std::unique_ptr<running_program> waiting;
  if (!waiting_path.empty()) {
    waiting = std::make_unique<running_program>(waiting_path, L"wait");
    ASSERT_TRUE(waiting->started());
    // Once the system reports its image, the waiting program is far enough to be examined.
    ASSERT_FALSE(waiting->image_path().empty());
    id = waiting->id();
    if (c.parent == named::ended_probe) waiting.reset();
  }

  std::wstring value = c.format != nullptr ? c.format : L"";
  if (const auto mark = value.find(L'#'); mark != std::wstring::npos) value.replace(mark, 1, std::to_wstring(id));
  const std::wstring probe = c.probe == decider::built ? built_probe() : copy_;
  EXPECT_EQ(decide(probe, value, c.format != nullptr), c.role) << narrow(value);
}

INSTANTIATE_TEST_SUITE_P(
    parents, role_decision,
    ::testing::Values(
        role_case{"not set", named::value_only, nullptr, decider::built, "parent"},
        role_case{"empty", named::value_only, L"", decider::built, "parent"},
        role_case{"trailing letter", named::value_only, L"12a", decider::built, "parent"},
        role_case{"trailing blank", named::value_only, L"1 ", decider::built, "parent"},
        role_case{"out of range", named::value_only, L"99999999999", decider::built, "parent"},
        role_case{"same program", named::built_probe, L"#", decider::built, "child"},
        role_case{"same program, leading zero", named::built_probe, L"0#", decider::built, "child"},
        role_case{"same program, leading blank", named::built_probe, L" #", decider::built, "parent"},
        role_case{"same program, plus sign", named::built_probe, L"+#", decider::built, "parent"},
        role_case{"same program, trailing blank", named::built_probe, L"# ", decider::built, "parent"},
        role_case{"identical copy elsewhere", named::copied_probe, L"#", decider::built, "parent"},
        role_case{"ended process", named::ended_probe, L"#", decider::built, "parent"},
        // Wine reports the image of a program started through its short path by the long path,
        // so this is recognised either way; the forms themselves are compared below.
        role_case{"same file by short path", named::copied_probe_by_short_path, L"#", decider::copy, "child"},
        role_case{"same file, long path", named::copied_probe, L"#", decider::copy, "child"}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

// Two ways of writing one file must compare equal once both are canonicalised. Wine reports
// every module by its long path, so the forms are handed in through the call table: the own
// module name and the image name of the process named as parent (this very process). Each case
// runs in a fresh process, since the own path is kept for a process's life.
enum class form { long_path, short_directory, prefixed, other_file };

struct form_case {
  const char* label;
  form own;
  form parent;
  const char* role;
};

void PrintTo(const form_case& c, std::ostream* os) { *os << c.label; }

std::wstring own_form;
std::wstring parent_form;

void decide_between_forms(form own, form parent) {
  const std::wstring scratch = make_scratch_directory(L"forms");
  const std::wstring directory = scratch + L"\\a directory with a long name";
  CreateDirectoryW(directory.c_str(), nullptr);
  for (const wchar_t* name : {L"\\app.exe", L"\\other.exe"})
    CloseHandle(CreateFileW((directory + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  wchar_t shorter[MAX_PATH * 4];
  GetShortPathNameW(directory.c_str(), shorter, MAX_PATH * 4);
  const auto write = [&](form f) {
    switch (f) {
      case form::long_path: return directory + L"\\app.exe";
      case form::short_directory: return std::wstring(shorter) + L"\\app.exe";
      case form::prefixed: return L"\\\\?\\" + directory + L"\\app.exe";
      case form::other_file: break;
    }
    return directory + L"\\other.exe";
  };
  own_form = write(own);
  parent_form = write(parent);
  const auto module = override_win(win.GetModuleFileNameW, +[](HMODULE, LPWSTR path, DWORD) -> DWORD {
    wcscpy(path, own_form.c_str());
    return static_cast<DWORD>(own_form.size());
  });
  const auto image = override_win(win.K32GetModuleFileNameExW, +[](HANDLE, HMODULE, LPWSTR path, DWORD) -> DWORD {
    wcscpy(path, parent_form.c_str());
    return static_cast<DWORD>(parent_form.size());
  });
  SetEnvironmentVariableW(L"ZOBRIN_ONEFILE_PARENT", std::to_wstring(GetCurrentProcessId()).c_str());
  const bool child = determine_role() == instance_role::child;
  remove_tree(scratch);
  // A directory without a short form would make the short case compare two equal texts.
  std::fputs(std::wstring(shorter) == directory ? "no short form" : child ? "child" : "parent", stderr);
  std::exit(0);
}

class path_forms : public ::testing::TestWithParam<form_case> {};

TEST_P(path_forms, canonical_forms_decide) {
  EXPECT_EXIT(decide_between_forms(GetParam().own, GetParam().parent), ::testing::ExitedWithCode(0),
              stderr_is(GetParam().role));
}

INSTANTIATE_TEST_SUITE_P(
    one_file, path_forms,
    ::testing::Values(form_case{"both long", form::long_path, form::long_path, "child"},
                      form_case{"parent short", form::long_path, form::short_directory, "child"},
                      form_case{"own short", form::short_directory, form::long_path, "child"},
                      form_case{"parent prefixed", form::long_path, form::prefixed, "child"},
                      form_case{"another file", form::long_path, form::other_file, "parent"}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

}  // namespace
