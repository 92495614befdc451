// Each Windows call that the launcher checks, failing in turn inside the real run sequence.
//
// This program is a launcher: a template linked as the launcher templates are, into which the
// build tool writes the reliability application (report_module.cpp as main.dll). Every case runs `run_launcher` inside a death test with one
// entry of the call table `win` replaced, and checks the message, its channel and the status.
// Parent-role cases run with a fixed command line ("<program> 7"), so a child that gets as far
// as run_code ends with 7. Child-role cases make this process its own parent: the role test
// accepts any live process running the same executable. The cases whose names begin with
// "Child" run as a parent, and the fault strikes the real child that its run sequence starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "driver/run_sequence.h"
#include "parent/cleanup.h"
#include "expected_messages.h"
#include "launcher_in_death_test.h"
#include "names_in.h"
#include "platform/platform.h"
#include "process_runner.h"
#include "test_files.h"
#include "test_security.h"

namespace {

constexpr DWORD child_status = 7;
const wchar_t* const fixed_time_us = L"1234567";
const wchar_t* const fixed_random = L"4242";

// What the run leaves in its temporary directory once the death test is over.
enum class leftover { not_checked, nothing, complete_unpack };

struct fault_case {
  const char* name;
  void (*inject)();     // replaces entries of `win`; runs inside the death test's process
  bool child_role;
  int status;
  const char* message;  // regular expression of the whole output, after the temp dir is known
  leftover left;
};

// The death test's process ends inside the statement, so replaced entries are never restored.
void fail_entry_open() {
  win.CreateFileW = +[](LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                        DWORD flags, HANDLE model) -> HANDLE {
    if (access & GENERIC_WRITE) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    return real_windows_api.CreateFileW(path, access, share, security, disposition, flags, model);
  };
}

void fail_write_with_disk_full() {
  win.WriteFile = +[](HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) -> BOOL {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  };
}

void fail_child_launch() {
  win.CreateProcessW = +[](LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR,
                           LPSTARTUPINFOW, LPPROCESS_INFORMATION) -> BOOL {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  };
}

void fail_job_creation() {
  win.CreateJobObjectW = +[](LPSECURITY_ATTRIBUTES, LPCWSTR) -> HANDLE {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  };
}

// As in a job that allows neither a nested job nor breakaway.
void fail_job_assignment() {
  win.AssignProcessToJobObject = +[](HANDLE, HANDLE) -> BOOL {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  };
}

void fail_child_resume() {
  win.ResumeThread = +[](HANDLE) -> DWORD {
    SetLastError(ERROR_ACCESS_DENIED);
    return static_cast<DWORD>(-1);
  };
}

void fail_handler_registration() {
  win.SetConsoleCtrlHandler = +[](PHANDLER_ROUTINE, BOOL) -> BOOL { return FALSE; };
}

void fail_full_path() {
  win.GetFullPathNameW = +[](LPCWSTR, DWORD, LPWSTR, LPWSTR*) -> DWORD { return 0; };
}

void fail_temp_path() {
  win.GetTempPathW = +[](DWORD, LPWSTR) -> DWORD {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  };
}

void fail_exit_status() {
  win.GetExitCodeProcess = +[](HANDLE, LPDWORD) -> BOOL { return FALSE; };
}

void fail_module_load() {
  win.LoadLibraryExW = +[](LPCWSTR, HANDLE, DWORD) -> HMODULE {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  };
}

void hide_entry_point() {
  win.GetProcAddress = +[](HMODULE module, LPCSTR name) -> FARPROC {
    if (HIWORD(name) != 0 && std::string(name) == "run_code") return nullptr;
    return real_windows_api.GetProcAddress(module, name);
  };
}

void no_fault() {}

// Faults for the real child that the run sequence starts: this program applies them in main()
// when it runs as that child (the variable travels in the environment the parent hands on).
// Each makes the child's role check fail, so that only the parent's marker keeps it a child;
// should the child unpack and start a generation of its own all the same, that start is
// refused with a line on standard error, so the run ends with status 2 and the line instead of
// the application's 7.
const wchar_t* const child_fault_variable = L"ZOBRIN_TEST_CHILD_FAULT";

void apply_child_fault(const std::wstring& fault) {
  if (fault == L"open_process") {
    win.OpenProcess = +[](DWORD, BOOL, DWORD) -> HANDLE {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    };
  } else if (fault == L"module_name") {
    win.K32GetModuleFileNameExW = +[](HANDLE, HMODULE, LPWSTR, DWORD) -> DWORD {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    };
  } else if (fault == L"module_name_cut") {
    // The parent's path cut to the buffer, reported by the capacity without a NUL.
    win.K32GetModuleFileNameExW = +[](HANDLE process, HMODULE module, LPWSTR path, DWORD size) -> DWORD {
      real_windows_api.K32GetModuleFileNameExW(process, module, path, size);
      std::wmemset(path, L'c', size);
      return size;
    };
  }
  win.CreateProcessW = +[](LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR,
                           LPSTARTUPINFOW, LPPROCESS_INFORMATION) -> BOOL {
    std::fputs("the child started a generation of its own\n", stderr);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  };
}

void refuse_parent_to_the_child() { SetEnvironmentVariableW(child_fault_variable, L"open_process"); }
void hide_parent_path_from_the_child() { SetEnvironmentVariableW(child_fault_variable, L"module_name"); }
void cut_parent_path_for_the_child() { SetEnvironmentVariableW(child_fault_variable, L"module_name_cut"); }

const fault_case fault_cases[] = {
    {"EntryOpen", fail_entry_open, false, 2,
     "^Error, failed to open '@TEMP@\\\\onefile_.*\\\\main\\.dll' for writing\\.\n$", leftover::not_checked},
    {"WriteDiskFull", fail_write_with_disk_full, false, 2,
     "^Error, couldn't unpack file to target path\\. \\(\\[Error 112\\] @TEXT112@\\)\n$", leftover::not_checked},
    {"ChildLaunch", fail_child_launch, false, 2, "^Error, couldn't launch child \\(\\[Error 5\\] @TEXT5@\\)\n$",
     leftover::complete_unpack},
    {"ChildResume", fail_child_resume, false, 2, "^Error, couldn't launch child \\(\\[Error 5\\] @TEXT5@\\)\n$",
     leftover::complete_unpack},
    // The child then runs unbound to its parent, as before, and nothing is said.
    {"JobCreation", fail_job_creation, false, static_cast<int>(child_status), "^$", leftover::nothing},
    {"JobAssignment", fail_job_assignment, false, static_cast<int>(child_status), "^$", leftover::nothing},
    {"HandlerRegistration", fail_handler_registration, false, 2, "^Error, failed to register signal handler\\.\n$",
     leftover::nothing},
    {"FullPath", fail_full_path, false, 3, "^$", leftover::nothing},
    {"TempPath", fail_temp_path, false, 3,
     "^Error, couldn't runtime expand spec '\\{TEMP\\}\\\\onefile_\\{PID\\}_\\{TIME_US\\}_\\{RANDOM\\}'\\.\n$",
     leftover::nothing},
    {"ExitStatusUnreadable", fail_exit_status, false, 1, "^$", leftover::nothing},
    {"ModuleLoad", fail_module_load, true, 2, "^Error, load DLL\\. \\(\\[Error 126\\] @TEXT126@\\)\n$",
     leftover::not_checked},
    {"EntryPoint", hide_entry_point, true, 2, "^Error, DLL entry point not found\\.\n$", leftover::not_checked},
    {"NoFault", no_fault, false, static_cast<int>(child_status), "^$", leftover::nothing},
    {"ChildCannotOpenItsParent", refuse_parent_to_the_child, false, static_cast<int>(child_status), "^$",
     leftover::nothing},
    {"ChildCannotReadItsParentsPath", hide_parent_path_from_the_child, false, static_cast<int>(child_status), "^$",
     leftover::nothing},
    {"ChildGetsACutParentPath", cut_parent_path_for_the_child, false, static_cast<int>(child_status), "^$",
     leftover::nothing},
};

void PrintTo(const fault_case& fault, std::ostream* out) { *out << fault.name; }

std::string replace_all(std::string text, const std::string& key, const std::string& value) {
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

std::string expected_output(const fault_case& fault, const std::wstring& temp) {
  std::string pattern = replace_all(fault.message, "@TEMP@", literal(narrow(temp)));
  for (DWORD code : {5u, 112u, 126u})
    pattern = replace_all(pattern, "@TEXT" + std::to_string(code) + "@", literal(system_text(code)));
  return pattern;
}

// In the child role the launcher loads main.dll from the directory its parent would have
// unpacked into; put the real module there.
void prepare_child_role(const std::wstring& temp) {
  const std::wstring pid = std::to_wstring(GetCurrentProcessId());
  SetEnvironmentVariableW(L"ZOBRIN_ONEFILE_PARENT", pid.c_str());
  SetEnvironmentVariableW(L"ZOBRIN_ONEFILE_TIME_US", fixed_time_us);
  SetEnvironmentVariableW(L"ZOBRIN_ONEFILE_RANDOM", fixed_random);
  const std::wstring target = temp + L"\\onefile_" + pid + L"_" + fixed_time_us + L"_" + fixed_random;
  CreateDirectoryW(target.c_str(), nullptr);
  CopyFileW((own_directory() + L"\\app\\main.dll").c_str(), (target + L"\\main.dll").c_str(), FALSE);
}

[[noreturn]] void run_with_fault(const fault_case& fault, const std::wstring& temp) {
  if (fault.child_role) prepare_child_role(temp);
  run_launcher_started_as(L"fault_injection_tests.exe 7", temp, fault.inject);
}

class FaultInjection : public testing::TestWithParam<fault_case> {};

TEST_P(FaultInjection, ReportsAndEndsWithTheDocumentedStatus) {
  const fault_case& fault = GetParam();
  const std::wstring temp = per_test_directory();
  EXPECT_EXIT(run_with_fault(fault, temp), testing::ExitedWithCode(fault.status), expected_output(fault, temp));

  const auto left = names_in(temp);
  if (fault.left == leftover::nothing) {
    EXPECT_EQ(left.size(), 0u) << "the target directory was not removed";
  } else if (fault.left == leftover::complete_unpack) {
    ASSERT_EQ(left.size(), 1u);
    const auto files = files_below(temp + L"\\" + left[0]);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], L"data\\notes.txt");
    EXPECT_EQ(files[1], L"main.dll");
  }
  remove_tree(temp);
}

INSTANTIATE_TEST_SUITE_P(EachCheckedCall, FaultInjection, testing::ValuesIn(fault_cases),
                         [](const testing::TestParamInfo<fault_case>& info) { return std::string(info.param.name); });

// The child holds its directory while the application runs (main.dll sleeps 200 ms in
// run_code): a sweep's open with delete access is refused meanwhile. Nothing else holds it
// here, since this case has no parent.
TEST(ChildRole, HoldsItsDirectoryWhileTheApplicationRuns) {
  const std::wstring temp = per_test_directory();
  std::atomic<bool> ended{false};
  std::atomic<bool> held{false};
  std::thread sweeper([&] {
    while (!ended.load() && !held.load()) {
      for (const std::wstring& name : names_in(temp)) {
        const HANDLE taken = CreateFileW((temp + L"\\" + name).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (taken != INVALID_HANDLE_VALUE) CloseHandle(taken);
        else if (GetLastError() == ERROR_SHARING_VIOLATION) held.store(true);
      }
      Sleep(5);
    }
  });
  const fault_case child = {"ChildHold", no_fault, true, static_cast<int>(child_status), "^$", leftover::not_checked};
  EXPECT_EXIT(run_with_fault(child, temp), testing::ExitedWithCode(child.status), "^$");
  ended.store(true);
  sweeper.join();
  EXPECT_TRUE(held.load());
  remove_tree(temp);
}

// Run as private_run_tests: the spec {TEMP}\app_{PID}, with this process's id chosen through the
// call table, names a directory that may exist before the run. One that other accounts may
// write to ends the run with its message before anything is written into it, and the
// application never starts; a private one is used as it is (the run removes what it wrote).
void choose_process_id() {
  win.GetCurrentProcessId = +[]() -> DWORD { return 4242; };
}

TEST(PreExistingRunDirectory, OneThatOthersMayWriteToIsRefusedAndAPrivateOneIsUsed) {
  const std::wstring temp = per_test_directory();
  const std::wstring existing = temp + L"\\app_4242";
  ASSERT_TRUE(CreateDirectoryW(existing.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  open_to_everyone(existing);
  EXPECT_EXIT(run_launcher_started_as(L"private_run_tests.exe 7", temp, choose_process_id), testing::ExitedWithCode(2),
              "^Error, directory '" + literal(narrow(existing)) + "' is not private: other accounts may write to it\\.\n$");
  EXPECT_TRUE(files_below(existing).empty());

  close_to_account(existing);
  EXPECT_EXIT(run_launcher_started_as(L"private_run_tests.exe 7", temp, choose_process_id),
              testing::ExitedWithCode(static_cast<int>(child_status)), "^$");
  EXPECT_TRUE(directory_exists(existing));
  EXPECT_TRUE(files_below(existing).empty());
  remove_tree(temp);
}

// A console event that arrives while exit() runs (a console closed just then): after the
// destructors of statics, the clean-up still reads the run's whole record, here the files and
// the directory it wrote into a directory that existed before it. A walk over freed memory would
// look at other paths, or never end: it is cut short.
std::vector<std::wstring> names_looked_at;
void late_console_event() {
  win.GetFileAttributesW = +[](LPCWSTR path) -> DWORD {
    if (names_looked_at.size() == 20) std::_Exit(3);
    names_looked_at.push_back(std::wstring(path).substr(std::wstring(path).find_last_of(L'\\') + 1));
    return real_windows_api.GetFileAttributesW(path);
  };
  std::thread([] { console_control_handler(CTRL_CLOSE_EVENT); }).join();
  std::sort(names_looked_at.begin(), names_looked_at.end());
  const bool whole = names_looked_at == std::vector<std::wstring>{L"data", L"main.dll", L"notes.txt"};
  std::fprintf(stderr, "%s record\n", whole ? "whole" : "another");
  std::fflush(stderr);
  std::_Exit(0);
}

TEST(PreExistingRunDirectory, AConsoleEventDuringExitStillReadsTheWholeRecord) {
  const std::wstring temp = per_test_directory();
  const std::wstring existing = temp + L"\\app_4242";
  ASSERT_TRUE(CreateDirectoryW(existing.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  close_to_account(existing);
  EXPECT_EXIT(
      {
        // Registered before the run's statics are made, so it runs after their destructors.
        std::atexit(late_console_event);
        run_launcher_started_as(L"private_run_tests.exe 7", temp, choose_process_id);
      },
      testing::ExitedWithCode(0), "^whole record\n$");
  remove_tree(temp);
}

}  // namespace

// Started by a run sequence above as its child (the parent's id is in the environment), this
// program is the launcher; otherwise it runs the tests. Its entry is wmain, as a console
// launcher template's is.
int wmain(int argc, wchar_t** argv) {
  if (GetEnvironmentVariableW(L"ZOBRIN_ONEFILE_PARENT", nullptr, 0) != 0) {
    wchar_t fault[64] = L"";
    if (GetEnvironmentVariableW(child_fault_variable, fault, 64) != 0) apply_child_fault(fault);
    return run_launcher(argc, argv);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
