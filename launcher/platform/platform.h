// The launcher's one door to the operating system.
//
// Every Windows function the launcher calls is a member of `windows_api`, and production code
// calls it through the global table `win` (win.CreateFileW(...)). The table starts out holding the
// real functions; tests swap single entries to make a call fail with a chosen error, to record
// the order of calls, or to return a chosen time, counter or path. Types and constants may come
// from the Windows headers anywhere; calls come from here only.
#pragma once

#include <windows.h>
#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>

// The table's one list: each function is named once here, and that one name both declares its
// member (of the function's own type) and fills the member in the real table. Two entries of
// the same type can therefore never be swapped by position.
#define ZOBRIN_WINDOWS_CALLS(X)                                                                \
  /* Processes */                                                                              \
  X(GetCurrentProcess)                                                                         \
  X(GetCurrentProcessId)                                                                       \
  X(OpenProcess)                                                                               \
  X(K32GetModuleFileNameExW)                                                                   \
  X(CreateProcessW)                                                                            \
  X(WaitForSingleObject)                                                                       \
  X(GetExitCodeProcess)                                                                        \
  X(TerminateProcess)                                                                          \
  X(CloseHandle)                                                                               \
  /* Threads and their synchronisation */                                                      \
  X(CreateThread)                                                                              \
  X(GetCurrentThreadId)                                                                        \
  X(AcquireSRWLockExclusive)                                                                   \
  X(ReleaseSRWLockExclusive)                                                                   \
  X(SleepConditionVariableSRW)                                                                 \
  X(WakeConditionVariable)                                                                     \
  X(WakeAllConditionVariable)                                                                  \
  X(GetProcessAffinityMask)                                                                    \
  /* Modules */                                                                                \
  X(GetModuleFileNameW)                                                                        \
  X(GetModuleHandleA)                                                                          \
  X(GetProcAddress)                                                                            \
  X(SetDllDirectoryW)                                                                          \
  X(AddDllDirectory)                                                                           \
  X(LoadLibraryExW)                                                                            \
  /* Files and paths (GetFinalPathNameByHandleW is looked up at run time through */            \
  /* GetModuleHandleA and GetProcAddress, never imported) */                                   \
  X(CreateFileW)                                                                               \
  X(WriteFile)                                                                                 \
  X(CreateDirectoryW)                                                                          \
  X(GetFileAttributesW)                                                                        \
  X(GetFullPathNameW)                                                                          \
  X(GetShortPathNameW)                                                                         \
  X(GetTempPathW)                                                                              \
  X(FindFirstFileExW)                                                                          \
  X(FindNextFileW)                                                                             \
  X(FindClose)                                                                                 \
  X(DeleteFileW)                                                                               \
  X(RemoveDirectoryW)                                                                          \
  X(SetFileAttributesW)                                                                        \
  X(MoveFileExW)                                                                               \
  X(SetFileInformationByHandle)                                                                \
  X(GetFileInformationByHandleEx)                                                              \
  X(GetFileTime)                                                                               \
  X(SetFileTime)                                                                               \
  /* Environment and command line */                                                           \
  X(GetEnvironmentVariableW)                                                                   \
  X(SetEnvironmentVariableW)                                                                   \
  X(GetCommandLineW)                                                                           \
  /* Console and standard handles */                                                           \
  X(SetConsoleCtrlHandler)                                                                     \
  X(GetStdHandle)                                                                              \
  X(GetConsoleMode)                                                                            \
  X(WriteConsoleW)                                                                             \
  X(WideCharToMultiByte)                                                                       \
  /* Time */                                                                                   \
  X(GetSystemTimeAsFileTime)                                                                   \
  X(QueryPerformanceCounter)                                                                   \
  X(Sleep)                                                                                     \
  /* Errors */                                                                                 \
  X(GetLastError)                                                                              \
  X(SetLastError)                                                                              \
  X(FormatMessageA)

// The shell's functions. SHELL32 is not imported: it is loaded, from the system directory only,
// by the first call of one of these. Under Wine, importing it made every process start about
// 70 ms slower (it brings user32, gdi32, ole32 and more with it), and the child and most cached
// starts call none of these. When SHELL32 or the function cannot be loaded, CommandLineToArgvW
// returns null and SHGetFolderPathW an error, with the loader's error as the last error.
#define ZOBRIN_SHELL_CALLS(X)                                                                  \
  X(CommandLineToArgvW)                                                                        \
  X(SHGetFolderPathW)

struct windows_api {
#define ZOBRIN_DECLARE_WINDOWS_CALL(name) decltype(&::name) name;
  ZOBRIN_WINDOWS_CALLS(ZOBRIN_DECLARE_WINDOWS_CALL)
  ZOBRIN_SHELL_CALLS(ZOBRIN_DECLARE_WINDOWS_CALL)
#undef ZOBRIN_DECLARE_WINDOWS_CALL
};

// The table production code calls through. Initialised with the real functions before any
// launcher code runs (static initialisation of constant addresses).
extern windows_api win;

// Holds `lock` exclusively for the life of the object, through the table like every call: the
// launcher's one kind of lock, so that no C++ threading run time is linked into its images.
class exclusive_hold {
 public:
  explicit exclusive_hold(SRWLOCK& lock) : lock_(lock) { win.AcquireSRWLockExclusive(&lock_); }
  ~exclusive_hold() { win.ReleaseSRWLockExclusive(&lock_); }
  exclusive_hold(const exclusive_hold&) = delete;
  exclusive_hold& operator=(const exclusive_hold&) = delete;

 private:
  SRWLOCK& lock_;
};

// The real functions, for tests that want to forward to them after recording a call.
extern const windows_api real_windows_api;
