/* Streaming sequential floor of the launch benchmark: one process that unpacks the launcher's
   attached data as a plain sequential unpacker would, with nothing held whole. It decodes the
   frame in 128 KiB steps and writes each step's bytes as they come (pieces of at most 32 KiB,
   straight from the step's buffer), making a directory only when a file cannot be opened, and
   notes when its last file is written and its peak working set; then it removes its tree.

     stream_floor                  the unpack, timed from the process's creation by the driver
     stream_floor --decode-only    the same decoding steps with the bytes dropped: decoding alone
     stream_floor --write-only N   everything decoded first (not timed), then the same files
                                   written the same way by N threads taking files in turn:
                                   writing alone, and what more writers would give */
#include <stdlib.h>
#include "floor_files.h"
#define ZSTD_STATIC_LINKING_ONLY /* ZSTD_decompressBound: the frame has no content size */
#include <zstd.h>

extern const unsigned char attached_data[];
extern const unsigned long long attached_data_length;

#define STEP_SIZE 131072 /* the launcher's decoding step */

/* The entry stream, walked incrementally over whatever pieces of it arrive. */
enum stage { IN_NAME, IN_SIZE, IN_CONTENT, AT_END };

struct stream_walk {
  wchar_t path[PATH_CAPACITY];
  size_t target_length, name_length;
  enum stage stage;
  int unit_bytes, size_bytes;
  wchar_t unit;
  unsigned long long size;
  HANDLE file;
};

static void begin_entry(struct stream_walk *walk) {
  walk->path[walk->target_length + 1 + walk->name_length] = 0;
  walk->file = open_for_writing(walk->path, walk->target_length + 1);
}

static void end_entry(struct stream_walk *walk) {
  CloseHandle(walk->file);
  walk->stage = IN_NAME;
  walk->name_length = 0;
}

static void walk_bytes(struct stream_walk *walk, const unsigned char *data, size_t length) {
  while (length > 0 && walk->stage != AT_END) {
    if (walk->stage == IN_CONTENT) {
      size_t piece = walk->size < length ? (size_t)walk->size : length;
      write_pieces(walk->file, data, piece);
      data += piece, length -= piece, walk->size -= piece;
      if (walk->size == 0) end_entry(walk);
      continue;
    }
    unsigned char byte = *data++;
    length--;
    if (walk->stage == IN_NAME) {
      walk->unit |= (wchar_t)(byte << (8 * walk->unit_bytes));
      if (++walk->unit_bytes < 2) continue;
      if (walk->unit == 0) {
        walk->stage = walk->name_length == 0 ? AT_END : IN_SIZE;
        walk->size = 0, walk->size_bytes = 0;
      } else {
        walk->path[walk->target_length + 1 + walk->name_length++] = walk->unit;
      }
      walk->unit = 0, walk->unit_bytes = 0;
    } else { /* IN_SIZE */
      walk->size |= (unsigned long long)byte << (8 * walk->size_bytes);
      if (++walk->size_bytes < 8) continue;
      begin_entry(walk);
      walk->stage = IN_CONTENT;
      if (walk->size == 0) end_entry(walk);
    }
  }
}

static ZSTD_inBuffer frame_input(void) {
  ZSTD_inBuffer input = {attached_data + 3, attached_data_length - 3, 0}; /* after "KAY" */
  return input;
}

/* Runs the decoding steps, handing each one's bytes to `walk` (or dropping them when null),
   until the walk is done or the frame ends. */
static void decode_in_steps(struct stream_walk *walk) {
  static unsigned char step[STEP_SIZE];
  ZSTD_DStream *decoder = ZSTD_createDStream();
  ZSTD_inBuffer input = frame_input();
  for (;;) {
    ZSTD_outBuffer output = {step, STEP_SIZE, 0};
    size_t result = ZSTD_decompressStream(decoder, &output, &input);
    if (ZSTD_isError(result)) fail("ZSTD_decompressStream");
    if (walk) {
      walk_bytes(walk, step, output.pos);
      if (walk->stage == AT_END) break;
    }
    if (result == 0) break;
  }
  ZSTD_freeDStream(decoder);
}

/* The files of the decoded stream, for the writers. */
struct file_job {
  wchar_t *path;
  const unsigned char *content;
  size_t size;
};

static struct file_job *jobs;
static LONG job_count, next_job;
static size_t first_level;

static DWORD WINAPI write_jobs(void *unused) {
  (void)unused;
  for (LONG index; (index = InterlockedIncrement(&next_job) - 1) < job_count;) {
    HANDLE file = open_for_writing(jobs[index].path, first_level);
    write_pieces(file, jobs[index].content, jobs[index].size);
    CloseHandle(file);
  }
  return 0;
}

/* Decodes the whole frame in one call and lists its files below `root`. */
static void list_files(const wchar_t *root, size_t root_length) {
  const unsigned char *frame = attached_data + 3;
  size_t frame_size = ZSTD_findFrameCompressedSize(frame, attached_data_length - 3);
  unsigned long long bound = ZSTD_decompressBound(frame, frame_size);
  if (ZSTD_isError(frame_size) || bound == ZSTD_CONTENTSIZE_ERROR) fail("finding the frame");
  unsigned char *entry = VirtualAlloc(NULL, bound, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!entry) fail("VirtualAlloc");
  if (ZSTD_isError(ZSTD_decompress(entry, bound, frame, frame_size))) fail("ZSTD_decompress");
  first_level = root_length + 1;
  for (LONG capacity = 0;;) {
    wchar_t name[PATH_CAPACITY];
    size_t name_length = 0;
    do memcpy(&name[name_length], entry, 2), entry += 2; /* names start at any byte offset */
    while (name[name_length++]);
    if (name_length == 1) return;
    if (job_count == capacity) jobs = realloc(jobs, (capacity = capacity * 2 + 64) * sizeof *jobs);
    struct file_job *job = &jobs[job_count++];
    job->path = malloc((root_length + 1 + name_length) * sizeof(wchar_t));
    swprintf(job->path, root_length + 1 + name_length, L"%ls\\%ls", root, name);
    unsigned long long size;
    memcpy(&size, entry, 8);
    job->content = entry + 8;
    job->size = (size_t)size;
    entry += 8 + size;
  }
}

static void write_with_threads(int threads, struct bench_slots *slots) {
  HANDLE writers[64];
  if (threads < 1 || threads > 64) fail("a writer count of 1 to 64");
  slots->work_begin = bench_now();
  for (int i = 0; i < threads; i++)
    if (!(writers[i] = CreateThread(NULL, 0, write_jobs, NULL, 0, NULL))) fail("CreateThread");
  WaitForMultipleObjects(threads, writers, TRUE, INFINITE);
  slots->work_end = bench_now();
}

int wmain(int argc, wchar_t **argv) {
  LONGLONG entry = bench_now();
  struct bench_slots *slots = open_bench_slots();
  if (!slots) fail("finding the driver's time slots");
  if (argc > 1 && !wcscmp(argv[1], L"--decode-only")) {
    slots->work_begin = bench_now();
    decode_in_steps(NULL);
    slots->work_end = bench_now();
    return 0;
  }

  static struct stream_walk walk;
  walk.target_length = make_tree_root(walk.path, L"floor", entry);
  if (argc > 2 && !wcscmp(argv[1], L"--write-only")) {
    list_files(walk.path, walk.target_length);
    write_with_threads(_wtoi(argv[2]), slots);
  } else {
    walk.path[walk.target_length] = L'\\';
    decode_in_steps(&walk);
    slots->floor_unpacked = bench_now();
    if (walk.stage != AT_END) fail("reaching the end marker");
    slots->floor_peak_working_set = own_peak_working_set();
    walk.path[walk.target_length] = 0;
  }
  remove_with_launcher_walk(walk.path, 0);
  return 0;
}
