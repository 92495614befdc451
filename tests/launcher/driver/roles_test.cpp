// The role decision against live processes: role_probe (a program linked with the launcher
// library that prints the role it decides) is started with ZOBRIN_ONEFILE_PARENT naming a
// running copy of itself, another program, an ended process, or garbage, with or without the
// ZOBRIN_ONEFILE_CHILD marker that a parent gives its own child.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "driver/roles.h"
#include "process_runner.h"
#include "win_override.h"
#include "zobrin_variables.h"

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
  const char* role;       // what the probe prints: the marker must never be kept
  const wchar_t* marker = nullptr;  // ZOBRIN_ONEFILE_CHILD, written like `format`
};

void PrintTo(const role_case& c, std::ostream* os) { *os << c.label; }

class RoleDecision : public ::testing::TestWithParam<role_case> {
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

  std::string decide(const std::wstring& probe, const std::optional<std::wstring>& value,
                     const std::optional<std::wstring>& marker) {
    process_options options;
    for (const auto& [name, text] : {std::pair(L"ZOBRIN_ONEFILE_PARENT", value), std::pair(L"ZOBRIN_ONEFILE_CHILD", marker)}) {
      if (text)
        options.set_environment.emplace_back(name, *text);
      else
        options.remove_environment.emplace_back(name);
    }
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

TEST_P(RoleDecision, FollowsTheNamedProcess) {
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

  const auto written = [&](const wchar_t* format) -> std::optional<std::wstring> {
    if (format == nullptr) return std::nullopt;
    std::wstring text = format;
    if (const auto mark = text.find(L'#'); mark != std::wstring::npos) text.replace(mark, 1, std::to_wstring(id));
    return text;
  };
  const std::wstring probe = c.probe == decider::built ? built_probe() : copy_;
  EXPECT_EQ(decide(probe, written(c.format), written(c.marker)), c.role) << narrow(written(c.format).value_or(L"(unset)"));
}

INSTANTIATE_TEST_SUITE_P(
    Parents, RoleDecision,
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
        role_case{"same file, long path", named::copied_probe, L"#", decider::copy, "child"},
        // Marked by its parent: the child role whatever the role check would say, since a
        // parent marks only the child it starts of its own executable.
        role_case{"marked, parent runs another file", named::copied_probe, L"#", decider::built, "child", L"#"},
        role_case{"marked, parent ended", named::ended_probe, L"#", decider::built, "child", L"#"},
        role_case{"marked, same program", named::built_probe, L"#", decider::built, "child", L"#"},
        // A marker that does not name the same process as the parent variable is no marker.
        role_case{"marker names another id", named::copied_probe, L"#", decider::built, "parent", L"1#"},
        role_case{"marker without parent", named::value_only, nullptr, decider::built, "parent", L"12"},
        role_case{"marker, parent not digits", named::value_only, L"12a", decider::built, "parent", L"12a"},
        role_case{"empty marker", named::built_probe, L"#", decider::built, "child", L""}),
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

class PathForms : public ::testing::TestWithParam<form_case> {};

TEST_P(PathForms, CanonicalFormsDecide) {
  EXPECT_EXIT(decide_between_forms(GetParam().own, GetParam().parent), ::testing::ExitedWithCode(0),
              stderr_is(GetParam().role));
}

INSTANTIATE_TEST_SUITE_P(
    OneFile, PathForms,
    ::testing::Values(form_case{"both long", form::long_path, form::long_path, "child"},
                      form_case{"parent short", form::long_path, form::short_directory, "child"},
                      form_case{"own short", form::short_directory, form::long_path, "child"},
                      form_case{"parent prefixed", form::long_path, form::prefixed, "child"},
                      form_case{"another file", form::long_path, form::other_file, "parent"}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

// An executable path of the named process that the system cut to the buffer is no path: the
// role check answers "parent" for it. In the cut cases this launcher's own path is exactly what
// the cut leaves (the first 2047 units of a 3000-unit path), so that taking the cut for a path
// would make this process a child of a different executable. The control case reports a whole
// path of 2046 units, equal to the own path. No path names a file, so canonicalising keeps them.
enum class cut { none, with_nul, without_nul, with_error, whole_length_with_error };

struct cut_case {
  const char* label;
  cut how;
  const char* role;
};

void PrintTo(const cut_case& c, std::ostream* os) { *os << c.label; }

const cut_case* current_cut = nullptr;
const std::wstring long_image_path = L"C:\\" + std::wstring(2989, L'p') + L"\\app.exe";  // 3000 units
const std::wstring whole_image_path = L"C:\\" + std::wstring(2035, L'w') + L"\\app.exe";  // 2046 units

DWORD WINAPI reported_image(HANDLE, HMODULE, LPWSTR path, DWORD size) {
  const bool whole = current_cut->how == cut::none || current_cut->how == cut::whole_length_with_error;
  const std::wstring& image = whole ? whole_image_path : long_image_path;
  switch (current_cut->how) {
    case cut::none:
    case cut::whole_length_with_error:
      wcscpy(path, image.c_str());
      if (current_cut->how == cut::whole_length_with_error) SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return static_cast<DWORD>(image.size());
    case cut::with_nul:  // the cut length, as K32GetModuleFileNameExW reports it on some systems
      image.copy(path, size - 1);
      path[size - 1] = L'\0';
      return size - 1;
    case cut::without_nul:  // the capacity, without a NUL, as older systems do
      image.copy(path, size);
      return size;
    case cut::with_error:
      image.copy(path, size - 1);
      path[size - 1] = L'\0';
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return size;
  }
  return 0;
}

void decide_with_cut_parent_path() {
  own_form = current_cut->how == cut::none || current_cut->how == cut::whole_length_with_error
                 ? whole_image_path
                 : long_image_path.substr(0, parent_image_path_capacity - 1);
  const auto module = override_win(win.GetModuleFileNameW, +[](HMODULE, LPWSTR path, DWORD) -> DWORD {
    wcscpy(path, own_form.c_str());
    return static_cast<DWORD>(own_form.size());
  });
  const auto image = override_win(win.K32GetModuleFileNameExW, reported_image);
  SetEnvironmentVariableW(L"ZOBRIN_ONEFILE_PARENT", std::to_wstring(GetCurrentProcessId()).c_str());
  std::fputs(determine_role() == instance_role::child ? "child" : "parent", stderr);
  std::exit(0);
}

class CutParentPath : public ::testing::TestWithParam<cut_case> {};

TEST_P(CutParentPath, IsNeverTakenForAPath) {
  current_cut = &GetParam();
  EXPECT_EXIT(decide_with_cut_parent_path(), ::testing::ExitedWithCode(0), stderr_is(GetParam().role));
}

INSTANTIATE_TEST_SUITE_P(
    Reports, CutParentPath,
    ::testing::Values(cut_case{"whole path of 2046 units", cut::none, "child"},
                      cut_case{"cut, reported by its length", cut::with_nul, "parent"},
                      cut_case{"cut without NUL, reported by the capacity", cut::without_nul, "parent"},
                      cut_case{"cut, with the insufficient-buffer error", cut::with_error, "parent"},
                      cut_case{"whole length, but the insufficient-buffer error", cut::whole_length_with_error,
                               "parent"}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

}  // namespace
