/* Directories of the default spec's shape, as killed runs leave them, for the benchmarks of the
   sweep (driver.c, sweep_exit_driver.c): each with STALE_FILES small files in two levels, two
   minutes old (creation and last-write time: Wine shows the earlier of its Unix change and
   modification times as the creation time). */
#ifndef STALE_DIRECTORIES_H
#define STALE_DIRECTORIES_H
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>

enum { STALE_FILES = 6 };

static void make_stale_directory(const wchar_t *path, const FILETIME *old) {
  wchar_t file[MAX_PATH];
  CreateDirectoryW(path, NULL);
  swprintf(file, MAX_PATH, L"%ls\\data", path);
  CreateDirectoryW(file, NULL);
  for (int f = 0; f < STALE_FILES; f++) {
    swprintf(file, MAX_PATH, f % 2 ? L"%ls\\data\\file%d.bin" : L"%ls\\file%d.bin", path, f);
    HANDLE handle = CreateFileW(file, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written;
    WriteFile(handle, path, 512, &written, NULL);
    CloseHandle(handle);
  }
  HANDLE directory = CreateFileW(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, NULL);
  SetFileTime(directory, old, NULL, old);
  CloseHandle(directory);
}

/* Makes every one of the `count` stale directories in `directory` that is missing, removes what
   a sweep left under names of its own ("~sweep-", "~kept-") with the shell, which no sweep's
   rules bind, and returns how many were made: what the run before took. */
static int replenish_stale_directories(const wchar_t *directory, int count) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULONGLONG then = (((ULONGLONG)now.dwHighDateTime << 32) | now.dwLowDateTime) - 1200000000ULL;
  FILETIME old = {(DWORD)then, (DWORD)(then >> 32)};
  int made = 0;
  for (int i = 0; i < count; i++) {
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%ls\\onefile_9%05d_123456_AbCdEfGh-_%d", directory, i, i % 10);
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) continue;
    make_stale_directory(path, &old);
    made++;
  }
  wchar_t pattern[MAX_PATH];
  swprintf(pattern, MAX_PATH, L"%ls\\*~*", directory);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      wchar_t list[MAX_PATH + 1] = {0}; /* the path and two NULs */
      swprintf(list, MAX_PATH, L"%ls\\%ls", directory, found.cFileName);
      SHFILEOPSTRUCTW request = {.wFunc = FO_DELETE, .pFrom = list, .pTo = L"", .fFlags = 0x414, .lpszProgressTitle = L""};
      SHFileOperationW(&request);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  return made;
}
#endif
