/* Whole-frame floor of the launch benchmark: the least work that unpacking the launcher's
   attached data takes with the whole application in memory. It decodes the whole zstd frame
   with one call into one buffer, writes every entry with one WriteFile, creating directories as
   the names need them, and then removes the tree with the same SHFileOperationW request as the
   launcher's clean-up. Started with --bare it only notes that it has started: what starting a
   process of an image this size costs. */
#include "floor_files.h"
#define ZSTD_STATIC_LINKING_ONLY /* ZSTD_decompressBound: the frame has no content size */
#include <zstd.h>

extern const unsigned char attached_data[];
extern const unsigned long long attached_data_length;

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

int wmain(int argc, wchar_t **argv) {
  LONGLONG entry = bench_now();
  struct bench_slots *slots = open_bench_slots();
  if (!slots) fail("finding the driver's time slots");
  if (argc > 1 && !wcscmp(argv[1], L"--bare")) {
    slots->bare_entry = entry;
    return 0;
  }

  const unsigned char *frame = attached_data + 3;  /* after "KAY" */
  size_t frame_size = ZSTD_findFrameCompressedSize(frame, attached_data_length - 3);
  unsigned long long bound = ZSTD_decompressBound(frame, frame_size);
  if (ZSTD_isError(frame_size) || bound == ZSTD_CONTENTSIZE_ERROR) fail("finding the frame");
  unsigned char *decoded = VirtualAlloc(NULL, bound, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!decoded) fail("VirtualAlloc");
  size_t decoded_size = ZSTD_decompress(decoded, bound, frame, frame_size);
  if (ZSTD_isError(decoded_size)) fail("ZSTD_decompress");

  wchar_t path[PATH_CAPACITY];
  size_t target_length = make_tree_root(path, L"floor", entry);
  path[target_length] = L'\\';
  write_entries(decoded, path, target_length);
  slots->floor_unpacked = bench_now();

  path[target_length] = 0;
  slots->floor_removal_begin = bench_now();
  remove_tree(path);
  slots->floor_removal_end = bench_now();
  return 0;
}
