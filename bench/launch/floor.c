/* Floor of the launch benchmark: the least work that unpacking the launcher's attached data
   takes. It decodes the whole zstd frame with one call into one buffer, writes every entry with
   one WriteFile, creating directories as the names need them, and then removes the tree with
   the launcher's own removal walk, linked in from the launcher library (--walk). With
   --compare-walk-first or --compare-shell-first it writes the tree twice and removes one copy
   with that walk and the other with SHFileOperationW (FO_DELETE, flags 0x414, the request the
   launcher's clean-up made before it had its walk), in the order named. Started with --bare
   it only notes that it has started: what starting a process of an image this size costs. */
#include <stdio.h>
#include <string.h>
#include "bench_slots.h"
#include <shellapi.h>
#define ZSTD_STATIC_LINKING_ONLY /* ZSTD_decompressBound: the frame has no content size */
#include <zstd.h>

extern const unsigned char attached_data[];
extern const unsigned long long attached_data_length;

#define PATH_CAPACITY 4096

static void fail(const char *what) {
  DWORD error = GetLastError();
  fprintf(stderr, "floor: %s failed (error %lu)\n", what, error);
  ExitProcess(2);
}

/* Creates the directories of `path` up to its last backslash, from `first_level` on. */
static void create_directories(wchar_t *path, size_t first_level) {
  for (wchar_t *level = wcschr(path + first_level, L'\\'); level; level = wcschr(level + 1, L'\\')) {
    *level = 0;
    CreateDirectoryW(path, NULL);  /* an existing directory is fine */
    *level = L'\\';
  }
}

static void write_entries(const unsigned char *entry, wchar_t *path, size_t target_length) {
  wchar_t directory[PATH_CAPACITY] = L"";
  for (;;) {
    size_t name_length = 0;
    wchar_t *name = path + target_length + 1;
    do {
      memcpy(&name[name_length], entry, 2);  /* names start at any byte offset */
      entry += 2;
    } while (name[name_length++]);
    if (name_length == 1) return;  /* the end marker */
    unsigned long long size;
    memcpy(&size, entry, 8);
    entry += 8;
    if (size > MAXDWORD) fail("writing a file of 4 GiB or more in one call");

    /* Entries of one directory are contiguous: create levels only when the directory changes. */
    size_t directory_length = wcsrchr(path, L'\\') - path;
    if (wcsncmp(directory, path, directory_length) || directory[directory_length]) {
      create_directories(path, target_length + 1);
      wcsncpy(directory, path, directory_length);
      directory[directory_length] = 0;
    }

    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) fail("CreateFileW");
    DWORD written;
    if (!WriteFile(file, entry, (DWORD)size, &written, NULL) || written != size) fail("WriteFile");
    CloseHandle(file);
    entry += size;
  }
}

/* launcher_walk.cpp */
void remove_with_launcher_walk(const wchar_t *path);

static void remove_with_shell(const wchar_t *target) {
  wchar_t list[PATH_CAPACITY + 1] = L"";  /* the path and two NULs */
  wcscpy(list, target);
  SHFILEOPSTRUCTW request = {.wFunc = FO_DELETE, .pFrom = list, .pTo = L"", .fFlags = 0x414,
                             .lpszProgressTitle = L""};
  SHFileOperationW(&request);
}

/* Writes the decoded entries into a fresh directory of the temp directory, floor_<pid>_<tag>,
   whose path is left in `path`. */
static void write_tree(const unsigned char *decoded, wchar_t *path, const wchar_t *tag) {
  DWORD temp_length = GetTempPathW(PATH_CAPACITY, path);
  swprintf(path + temp_length, PATH_CAPACITY - temp_length, L"floor_%lu_%ls", GetCurrentProcessId(), tag);
  if (!CreateDirectoryW(path, NULL)) fail("CreateDirectoryW");
  size_t target_length = wcslen(path);
  path[target_length] = L'\\';
  write_entries(decoded, path, target_length);
  path[target_length] = 0;
}

int wmain(int argc, wchar_t **argv) {
  LONGLONG entry = bench_now();
  struct bench_slots *slots = open_bench_slots();
  if (!slots) fail("finding the driver's time slots");
  const wchar_t *mode = argc > 1 ? argv[1] : L"";
  if (!wcscmp(mode, L"--bare")) {
    slots->bare_entry = entry;
    return 0;
  }
  int compare = !wcscmp(mode, L"--compare-walk-first") || !wcscmp(mode, L"--compare-shell-first");
  if (!compare && wcscmp(mode, L"--walk")) fail("choosing --bare, --walk or --compare-walk-first/-shell-first");

  const unsigned char *frame = attached_data + 3;  /* after "KAY" */
  size_t frame_size = ZSTD_findFrameCompressedSize(frame, attached_data_length - 3);
  unsigned long long bound = ZSTD_decompressBound(frame, frame_size);
  if (ZSTD_isError(frame_size) || bound == ZSTD_CONTENTSIZE_ERROR) fail("finding the frame");
  unsigned char *decoded = VirtualAlloc(NULL, bound, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!decoded) fail("VirtualAlloc");
  size_t decoded_size = ZSTD_decompress(decoded, bound, frame, frame_size);
  if (ZSTD_isError(decoded_size)) fail("ZSTD_decompress");

  wchar_t walk_tree[PATH_CAPACITY], shell_tree[PATH_CAPACITY];
  write_tree(decoded, walk_tree, L"walk");
  slots->floor_unpacked = bench_now();
  if (!compare) {
    slots->floor_removal_begin = bench_now();
    remove_with_launcher_walk(walk_tree);
    slots->floor_removal_end = bench_now();
    return 0;
  }
  /* Two trees written one after the other, so that both are in much the same state (how much
     of them the system has written back changes what a deletion costs), removed one each way. */
  write_tree(decoded, shell_tree, L"shell");
  int walk_first = !wcscmp(mode, L"--compare-walk-first");
  for (int turn = 0; turn < 2; turn++) {
    if ((turn == 0) == walk_first) {
      slots->floor_removal_begin = bench_now();
      remove_with_launcher_walk(walk_tree);
      slots->floor_removal_end = bench_now();
    } else {
      slots->shell_removal_begin = bench_now();
      remove_with_shell(shell_tree);
      slots->shell_removal_end = bench_now();
    }
  }
  return 0;
}
