/* What the floor programs of the launch benchmark share: failing loudly, their own tree below
   the temp directory, opening a file for writing (making its directories when it cannot be
   opened), writing in 32 KiB pieces, and removing a tree: with the launcher's own removal walk
   (bench/launch/launcher_parts.cpp, linked in from the launcher library) or with SHFileOperationW. */
#ifndef FLOOR_FILES_H
#define FLOOR_FILES_H
#include <stdio.h>
#include <string.h>
#include "bench_slots.h"
#include <shellapi.h>
#include <psapi.h>

#define PATH_CAPACITY 4096
#define WRITE_PIECE 32768 /* the launcher's write chunk */

static inline void fail(const char *what) {
  DWORD error = GetLastError();
  fprintf(stderr, "floor: %s failed (error %lu)\n", what, error);
  ExitProcess(2);
}

/* Creates <temp>\<stem>_<pid>_<stamp> in `path` and returns its length. */
static inline size_t make_tree_root(wchar_t *path, const wchar_t *stem, LONGLONG stamp) {
  DWORD temp_length = GetTempPathW(PATH_CAPACITY, path);
  swprintf(path + temp_length, PATH_CAPACITY - temp_length, L"%ls_%lu_%lld", stem, GetCurrentProcessId(), stamp);
  if (!CreateDirectoryW(path, NULL)) fail("CreateDirectoryW");
  return wcslen(path);
}

/* Creates the directories of `path` up to its last backslash, from `first_level` on. */
static inline void create_directories(wchar_t *path, size_t first_level) {
  for (wchar_t *level = wcschr(path + first_level, L'\\'); level; level = wcschr(level + 1, L'\\')) {
    *level = 0;
    CreateDirectoryW(path, NULL); /* an existing directory is fine */
    *level = L'\\';
  }
}

/* Opens `path` for writing; when its directory is missing, makes the directories (from
   `first_level` on) and tries once more. */
static inline HANDLE open_for_writing(wchar_t *path, size_t first_level) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND) {
    create_directories(path, first_level);
    file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  }
  if (file == INVALID_HANDLE_VALUE) fail("CreateFileW");
  return file;
}

/* Writes `size` bytes in pieces of at most WRITE_PIECE. */
static inline void write_pieces(HANDLE file, const unsigned char *data, size_t size) {
  while (size > 0) {
    DWORD piece = size < WRITE_PIECE ? (DWORD)size : WRITE_PIECE, written;
    if (!WriteFile(file, data, piece, &written, NULL) || written != piece) fail("WriteFile");
    data += piece;
    size -= piece;
  }
}

/* The launcher's own parts (launcher_parts.cpp). Removes the tree at the full path `path` with
   the launcher's removal walk on `threads` threads (0: as many as the launcher's clean-up uses
   here). */
void remove_with_launcher_walk(const wchar_t *path, unsigned threads);

/* Unpacks the attached data at `data` (`length` bytes) into `target`, which must not exist yet,
   with the launcher's parent's unpack and `writers` writers (0: the launcher's own choice). */
void unpack_with_launcher(const unsigned char *data, unsigned long long length, const wchar_t *target,
                          unsigned writers);

/* Removes the tree with SHFileOperationW: FO_DELETE, flags 0x414, the request the launcher's
   clean-up made before it had its own walk. */
static inline void remove_with_shell(const wchar_t *target) {
  wchar_t list[PATH_CAPACITY + 1] = L""; /* the path and two NULs */
  wcscpy(list, target);
  SHFILEOPSTRUCTW request = {.wFunc = FO_DELETE, .pFrom = list, .pTo = L"", .fFlags = 0x414, .lpszProgressTitle = L""};
  SHFileOperationW(&request);
}

/* This process's peak working set, in bytes. */
static inline ULONGLONG own_peak_working_set(void) {
  PROCESS_MEMORY_COUNTERS counters = {.cb = sizeof counters};
  return K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
}
#endif
