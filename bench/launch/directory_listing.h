/* Lists a directory tree the way a cached launcher checks its cache: each directory opened once
   and read with GetFileInformationByHandleEx (full directory information, 64 KiB a call). Used
   by the plain host's listing floor and by the cache driver's comparison of check methods. */
#ifndef DIRECTORY_LISTING_H
#define DIRECTORY_LISTING_H
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

/* Calls `visit(path, context)` for every file (full path) below `directory` and returns how many
   files there are. */
static int list_tree(const wchar_t *directory, void (*visit)(const wchar_t *, void *), void *context) {
  static __attribute__((aligned(8))) unsigned char listing[64 * 1024];
  HANDLE handle = CreateFileW(directory, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  /* Subdirectories are listed after this one, whose handle and buffer they would share. */
  enum { MAX_SUBDIRECTORIES = 64 };
  wchar_t *subdirectories[MAX_SUBDIRECTORIES];
  int subdirectory_count = 0, files = 0;
  while (GetFileInformationByHandleEx(handle, FileFullDirectoryInfo, listing, sizeof listing)) {
    for (const unsigned char *at = listing;;) {
      const FILE_FULL_DIR_INFO *record = (const FILE_FULL_DIR_INFO *)at;
      int units = (int)(record->FileNameLength / sizeof(wchar_t));
      wchar_t path[MAX_PATH];
      swprintf(path, MAX_PATH, L"%ls\\%.*ls", directory, units, record->FileName);
      if (!(record->FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        files++;
        if (visit) visit(path, context);
      } else if (!(units <= 2 && record->FileName[0] == L'.' && (units == 1 || record->FileName[1] == L'.')) &&
                 subdirectory_count < MAX_SUBDIRECTORIES) {
        subdirectories[subdirectory_count++] = _wcsdup(path);
      }
      if (record->NextEntryOffset == 0) break;
      at += record->NextEntryOffset;
    }
  }
  CloseHandle(handle);
  for (int i = 0; i < subdirectory_count; i++) {
    files += list_tree(subdirectories[i], visit, context);
    free(subdirectories[i]);
  }
  return files;
}
#endif
