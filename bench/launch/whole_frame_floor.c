/* Whole-frame floor of the launch benchmark: the least work that unpacking the launcher's
   attached data takes with the whole application in memory. It decodes the whole zstd frame
   with one call into one buffer, writes every entry with one WriteFile, creating directories as
   the names need them, and then removes the tree with the launcher's own removal walk on one
   thread: the single-threaded walk that the launcher's clean-up is measured against.

     whole_frame_floor                        the unpack and the one-thread walk's removal
     whole_frame_floor --bare                 only notes that it has started: what starting a
                                              process of an image this size costs
     whole_frame_floor --compare FIRST SECOND writes the tree twice, one copy right after the
                                              other, and removes one copy each way, in the order
                                              named; a way is `single` (the walk on one thread),
                                              `launcher` (the walk on the launcher's threads) or
                                              `shell` (SHFileOperationW)
   What deleting a fresh tree costs depends on how much of it the system has written back, so
   the two copies must be in much the same state, and the driver alternates the order. */
#include <stddef.h>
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

/* Writes the decoded entries into a fresh tree below the temp directory, whose path is left
   in `path`. */
static void write_tree(const unsigned char *decoded, wchar_t *path, const wchar_t *stem, LONGLONG stamp) {
  size_t target_length = make_tree_root(path, stem, stamp);
  path[target_length] = L'\\';
  write_entries(decoded, path, target_length);
  path[target_length] = 0;
}

static void remove_single(const wchar_t *tree) { remove_with_launcher_walk(tree, 1); }
static void remove_launcher(const wchar_t *tree) { remove_with_launcher_walk(tree, 0); }

/* A way to remove a tree, with the slots its time goes into. */
struct removal_way {
  const wchar_t *name;
  void (*remove)(const wchar_t *tree);
  size_t begin, end; /* offsets of its slots in struct bench_slots */
};

static const struct removal_way ways[] = {
    {L"single", remove_single, offsetof(struct bench_slots, floor_removal_begin),
     offsetof(struct bench_slots, floor_removal_end)},
    {L"launcher", remove_launcher, offsetof(struct bench_slots, parallel_removal_begin),
     offsetof(struct bench_slots, parallel_removal_end)},
    {L"shell", remove_with_shell, offsetof(struct bench_slots, shell_removal_begin),
     offsetof(struct bench_slots, shell_removal_end)},
};

static const struct removal_way *way_named(const wchar_t *name) {
  for (size_t i = 0; i < sizeof ways / sizeof *ways; i++)
    if (!wcscmp(ways[i].name, name)) return &ways[i];
  fail("naming a removal: single, launcher or shell");
  return NULL;
}

/* Removes `tree` the way `way` does, noting the time before and after it. */
static void remove_timed(const wchar_t *tree, const struct removal_way *way, struct bench_slots *slots) {
  *(LONGLONG *)((char *)slots + way->begin) = bench_now();
  way->remove(tree);
  *(LONGLONG *)((char *)slots + way->end) = bench_now();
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
  int compare = !wcscmp(mode, L"--compare") && argc == 4;
  if (!compare && *mode) fail("choosing no mode, --bare or --compare FIRST SECOND");

  const unsigned char *frame = attached_data + 3;  /* after "KAY" */
  size_t frame_size = ZSTD_findFrameCompressedSize(frame, attached_data_length - 3);
  unsigned long long bound = ZSTD_decompressBound(frame, frame_size);
  if (ZSTD_isError(frame_size) || bound == ZSTD_CONTENTSIZE_ERROR) fail("finding the frame");
  unsigned char *decoded = VirtualAlloc(NULL, bound, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!decoded) fail("VirtualAlloc");
  size_t decoded_size = ZSTD_decompress(decoded, bound, frame, frame_size);
  if (ZSTD_isError(decoded_size)) fail("ZSTD_decompress");

  wchar_t first_tree[PATH_CAPACITY], second_tree[PATH_CAPACITY];
  write_tree(decoded, first_tree, L"floor", entry);
  slots->floor_unpacked = bench_now();
  if (!compare) {
    remove_timed(first_tree, way_named(L"single"), slots);
    return 0;
  }
  const struct removal_way *first = way_named(argv[2]), *second = way_named(argv[3]);
  write_tree(decoded, second_tree, L"floor_second", entry);
  remove_timed(first_tree, first, slots);
  remove_timed(second_tree, second, slots);
  return 0;
}
