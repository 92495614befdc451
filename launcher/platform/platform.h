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

struct windows_api {
  // Processes
  decltype(&::GetCurrentProcessId) GetCurrentProcessId;
  decltype(&::OpenProcess) OpenProcess;
  decltype(&::K32GetModuleFileNameExW) K32GetModuleFileNameExW;
  decltype(&::CreateProcessW) CreateProcessW;
  decltype(&::WaitForSingleObject) WaitForSingleObject;
  decltype(&::GetExitCodeProcess) GetExitCodeProcess;
  decltype(&::TerminateProcess) TerminateProcess;
  decltype(&::CloseHandle) CloseHandle;
  // Threads and their synchronisation
  decltype(&::CreateThread) CreateThread;
  decltype(&::GetCurrentThreadId) GetCurrentThreadId;
  decltype(&::AcquireSRWLockExclusive) AcquireSRWLockExclusive;
  decltype(&::ReleaseSRWLockExclusive) ReleaseSRWLockExclusive;
  decltype(&::SleepConditionVariableSRW) SleepConditionVariableSRW;
  decltype(&::WakeConditionVariable) WakeConditionVariable;
  // Modules
  decltype(&::GetModuleFileNameW) GetModuleFileNameW;
  decltype(&::GetModuleHandleA) GetModuleHandleA;
  decltype(&::GetProcAddress) GetProcAddress;
  decltype(&::SetDllDirectoryW) SetDllDirectoryW;
  decltype(&::AddDllDirectory) AddDllDirectory;
  decltype(&::LoadLibraryExW) LoadLibraryExW;
  // Files and paths (GetFinalPathNameByHandleW is looked up at run time through
  // GetModuleHandleA and GetProcAddress, never imported)
  decltype(&::CreateFileW) CreateFileW;
  decltype(&::WriteFile) WriteFile;
  decltype(&::CreateDirectoryW) CreateDirectoryW;
  decltype(&::GetFileAttributesW) GetFileAttributesW;
  decltype(&::GetFullPathNameW) GetFullPathNameW;
  decltype(&::GetShortPathNameW) GetShortPathNameW;
  decltype(&::GetTempPathW) GetTempPathW;
  // Environment and command line
  decltype(&::GetEnvironmentVariableW) GetEnvironmentVariableW;
  decltype(&::SetEnvironmentVariableW) SetEnvironmentVariableW;
  decltype(&::GetCommandLineW) GetCommandLineW;
  decltype(&::CommandLineToArgvW) CommandLineToArgvW;
  // Console and standard handles
  decltype(&::SetConsoleCtrlHandler) SetConsoleCtrlHandler;
  decltype(&::GetStdHandle) GetStdHandle;
  // Time
  decltype(&::GetSystemTimeAsFileTime) GetSystemTimeAsFileTime;
  decltype(&::QueryPerformanceCounter) QueryPerformanceCounter;
  decltype(&::Sleep) Sleep;
  // Errors
  decltype(&::GetLastError) GetLastError;
  decltype(&::FormatMessageA) FormatMessageA;
  // Shell
  decltype(&::SHGetFolderPathW) SHGetFolderPathW;
  decltype(&::SHFileOperationW) SHFileOperationW;
};

// The table production code calls through. Initialised with the real functions before any
// launcher code runs (static initialisation of constant addresses).
extern windows_api win;

// The real functions, for tests that want to forward to them after recording a call.
extern const windows_api real_windows_api;
