// The launcher's one door to the operating system.
//
// Every Windows function the launcher calls is a member of `windows_api`, and production code
// calls it through the global table `win` (win.CreateFileW(...)). The table starts out holding the
// real functions; tests swap single entries to make a call fail with a chosen error, to record
// the order of calls, or to return a chosen time, counter or path. Types and constants may come
// from the Windows headers anywhere; calls come from here only.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <winternl.h>
#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>

// The native calls that the SDK's headers do not declare (ntdll exports them).
extern "C" {
NTSTATUS NTAPI NtOpenProcessToken(HANDLE process, ACCESS_MASK access, PHANDLE token);
NTSTATUS NTAPI NtQueryInformationToken(HANDLE token, TOKEN_INFORMATION_CLASS information_class, PVOID information,
                                       ULONG length, PULONG returned);
NTSTATUS NTAPI NtQuerySecurityObject(HANDLE object, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor,
                                     ULONG length, PULONG needed);
}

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
  X(ResumeThread)                                                                              \
  X(CloseHandle)                                                                               \
  /* Job objects */                                                                            \
  X(CreateJobObjectW)                                                                          \
  X(SetInformationJobObject)                                                                   \
  X(AssignProcessToJobObject)                                                                  \
  /* Threads and their synchronisation */                                                      \
  X(CreateThread)                                                                              \
  X(SetThreadPriority)                                                                         \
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
  X(FreeLibrary)                                                                               \
  /* Files and paths (GetFinalPathNameByHandleW is looked up at run time through */            \
  /* GetModuleHandleA and GetProcAddress, never imported) */                                   \
  X(CreateFileW)                                                                               \
  X(ReadFile)                                                                                  \
  X(WriteFile)                                                                                 \
  X(CreateDirectoryW)                                                                          \
  X(GetFileAttributesW)                                                                        \
  X(GetFileAttributesExW)                                                                      \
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
  X(GetVolumeInformationByHandleW)                                                             \
  /* Environment and command line */                                                           \
  X(GetEnvironmentVariableW)                                                                   \
  X(SetEnvironmentVariableW)                                                                   \
  X(GetCommandLineW)                                                                           \
  /* Console and standard handles */                                                           \
  X(SetConsoleCtrlHandler)                                                                     \
  X(GetStdHandle)                                                                              \
  X(GetConsoleMode)                                                                            \
  X(GetFileType)                                                                               \
  X(WriteConsoleW)                                                                             \
  X(WideCharToMultiByte)                                                                       \
  /* Time */                                                                                   \
  X(GetSystemTimeAsFileTime)                                                                   \
  X(QueryPerformanceCounter)                                                                   \
  X(QueryPerformanceFrequency)                                                                 \
  X(GetProcessTimes)                                                                           \
  X(Sleep)                                                                                     \
  /* Events */                                                                                 \
  X(CreateEventW)                                                                              \
  X(SetEvent)                                                                                  \
  X(DuplicateHandle)                                                                           \
  /* Errors */                                                                                 \
  X(GetLastError)                                                                              \
  X(SetLastError)                                                                              \
  X(FormatMessageA)                                                                            \
  /* The system's native layer (ntdll, mapped into every process): a directory created and */  \
  /* opened in one call, which no Win32 function does; the running account and a */            \
  /* directory's owner and access list, which advapi32 would read at the cost of loading it */ \
  X(NtCreateFile)                                                                              \
  X(NtOpenProcessToken)                                                                        \
  X(NtQueryInformationToken)                                                                   \
  X(NtQuerySecurityObject)                                                                     \
  /* the kind of device a handle leads to (the NUL device among them), and the system's own */ \
  /* name of what a handle reaches */                                                          \
  X(NtQueryVolumeInformationFile)                                                              \
  X(NtQueryObject)                                                                             \
  X(RtlNtStatusToDosError)

// Functions of DLLs that the launcher does not import: each DLL is loaded, from the system
// directory only, by the first call of one of its functions. A launcher that never needs them
// loads none of them: under Wine, importing SHELL32 made every process start about 70 ms slower
// (it brings user32, gdi32, ole32 and more with it), and the child and most cached starts call
// none of these; USER32, GDI32 and OLE32 serve only an error dialog and a splash. When the DLL
// or the function cannot be loaded, the call fails with the loader's error as the last error
// and returns the failure value given here (an HRESULT function the loader's error as an
// HRESULT).
//   X(library, function, value returned when it cannot be loaded)
#define ZOBRIN_LOADED_CALLS(X)                                                                 \
  X(shell32, CommandLineToArgvW, nullptr)                                                      \
  X(shell32, SHGetFolderPathW, HRESULT_FROM_WIN32(win.GetLastError()))                         \
  /* The error dialog */                                                                       \
  X(user32, MessageBoxW, 0)                                                                    \
  X(user32, GetProcessWindowStation, nullptr)                                                  \
  X(user32, GetUserObjectInformationW, FALSE)                                                  \
  /* The splash window */                                                                      \
  X(user32, RegisterClassExW, 0)                                                               \
  X(user32, CreateWindowExW, nullptr)                                                          \
  X(user32, DefWindowProcW, 0)                                                                 \
  X(user32, UpdateLayeredWindow, FALSE)                                                        \
  X(user32, SystemParametersInfoW, FALSE)                                                      \
  X(user32, EnumWindows, FALSE)                                                                \
  X(user32, GetWindowThreadProcessId, 0)                                                       \
  X(user32, IsWindowVisible, FALSE)                                                            \
  X(user32, MsgWaitForMultipleObjects, WAIT_FAILED)                                            \
  X(user32, PeekMessageW, FALSE)                                                               \
  X(gdi32, CreateCompatibleDC, nullptr)                                                        \
  X(gdi32, CreateDIBSection, nullptr)                                                          \
  X(gdi32, SelectObject, nullptr)                                                              \
  X(gdi32, DeleteObject, FALSE)                                                                \
  X(gdi32, DeleteDC, FALSE)                                                                    \
  /* The Windows Imaging Component, which decodes the splash picture, is reached through COM */ \
  X(ole32, CoInitializeEx, HRESULT_FROM_WIN32(win.GetLastError()))                             \
  X(ole32, CoCreateInstance, HRESULT_FROM_WIN32(win.GetLastError()))                           \
  X(ole32, CoUninitialize, void())

struct windows_api {
#define ZOBRIN_DECLARE_WINDOWS_CALL(name) decltype(&::name) name;
  ZOBRIN_WINDOWS_CALLS(ZOBRIN_DECLARE_WINDOWS_CALL)
#undef ZOBRIN_DECLARE_WINDOWS_CALL
#define ZOBRIN_DECLARE_LOADED_CALL(library, name, failure) decltype(&::name) name;
  ZOBRIN_LOADED_CALLS(ZOBRIN_DECLARE_LOADED_CALL)
#undef ZOBRIN_DECLARE_LOADED_CALL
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

// Ends a worker thread that waits on `wake` under `lock` until `stop` is set: sets `stop` under
// the lock, wakes the worker, waits for the thread to end and closes its handle, which is then
// null. Does nothing when `thread` is null.
inline void stop_worker(HANDLE& thread, SRWLOCK& lock, CONDITION_VARIABLE& wake, bool& stop) {
  if (thread == nullptr) return;
  {
    const exclusive_hold guard(lock);
    stop = true;
    win.WakeConditionVariable(&wake);
  }
  win.WaitForSingleObject(thread, INFINITE);
  win.CloseHandle(thread);
  thread = nullptr;
}

// The real functions, for tests that want to forward to them after recording a call.
extern const windows_api real_windows_api;
