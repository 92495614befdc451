/* Driver of the launch benchmark: runs the launcher and the comparison programs in turn, reads
   the slots they fill, checks that every time reading lies in order between its own readings
   around the start and the end of the process (one counter for all processes), and prints
   every run, medians and ratios.

     driver LAUNCHER.exe WHOLE_FRAME_FLOOR.exe STREAM_FLOOR.exe PLAIN_HOST.exe APP_DIR RUNS [BASELINE.exe]

   BASELINE.exe, when given, is the same application written from another launcher template
   (bench/launch_bench.sh's BASELINE_TEMPLATE), whose time to application is set against the
   launcher's. */
#include "bench_driver.h"
#include <shellapi.h>

static int trees_left_behind;

/* Counts the trees left in the temp directory; they are reported, not removed. */
static void check_temp_directory(const wchar_t *pattern) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do trees_left_behind++; while (FindNextFileW(search, &found));
  FindClose(search);
}

static double mb(ULONGLONG bytes) { return bytes / 1e6; }

static const wchar_t *launcher, *whole_floor, *stream_floor, *plain_host, *app_dir, *baseline;

static struct series to_application, child_start, parent_part, cleanup, parent_peak, child_private;
static struct series stream_unpack, stream_peak, whole_unpack, whole_removal, whole_removal_to_exit, bare_start;
static struct series decode_only, write_only_1, write_only_2, plain_private, walk_removal, shell_removal;
static struct series sweep_none_to_application, sweep_stale_to_application, sweep_none_exit, sweep_stale_exit;
static struct series swept_per_run, baseline_to_application;

/* The sweep's runs: the application runs this long, so that the sweep (which begins 500 ms after
   the child) is at work when it ends. Each kind of run has a temporary directory of its own
   (TMP and TEMP): beside the target of one lie STALE_DIRECTORIES directories of the launcher's
   shape, each with STALE_FILES small files in two levels, two minutes old (creation and
   last-write time: Wine shows the earlier of its Unix change and modification times as the
   creation time); the other holds none. They are made once, and what a run swept is made again
   right after it (untimed), so that no run starts right after thousands of files were written. */
enum { SWEEP_RUN_MS = 800, STALE_DIRECTORIES = 200, STALE_FILES = 6 };
static wchar_t none_temp[MAX_PATH], stale_temp[MAX_PATH];
/* TMP and TEMP as the driver was given them (NULL: not set), restored after each sweep run. */
static wchar_t tmp_value[MAX_PATH], temp_value[MAX_PATH];
static const wchar_t *original_tmp, *original_temp;

static void stale_name(int i, wchar_t *path) {
  swprintf(path, MAX_PATH, L"%ls\\onefile_9%05d_123456_AbCdEfGh-_%d", stale_temp, i, i % 10);
}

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

static void remove_tree(const wchar_t *path) {
  wchar_t list[MAX_PATH + 2] = {0};
  swprintf(list, MAX_PATH, L"%ls", path);
  SHFILEOPSTRUCTW request = {.wFunc = FO_DELETE, .pFrom = list, .fFlags = 0x414};
  SHFileOperationW(&request);
}

/* Makes every stale directory that is missing, removes what a stopped sweep left under its own
   name, and returns how many were made. */
static int replenish_stale_directories(void) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULONGLONG then = (((ULONGLONG)now.dwHighDateTime << 32) | now.dwLowDateTime) - 1200000000ULL;
  FILETIME old = {(DWORD)then, (DWORD)(then >> 32)};
  int made = 0;
  for (int i = 0; i < STALE_DIRECTORIES; i++) {
    wchar_t path[MAX_PATH];
    stale_name(i, path);
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) continue;
    make_stale_directory(path, &old);
    made++;
  }
  wchar_t pattern[MAX_PATH];
  swprintf(pattern, MAX_PATH, L"%ls\\*~sweep-*", stale_temp);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      wchar_t path[MAX_PATH];
      swprintf(path, MAX_PATH, L"%ls\\%ls", stale_temp, found.cFileName);
      remove_tree(path);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  return made;
}

/* The programs of one round, each filling its figures for counted run `index` (-1: warm-up). */
static void run_launcher(int index) {
  struct process_run run = run_process(launcher, L"");
  LONGLONG order[] = {run.created, slots->module_entry, slots->nested_create, slots->nested_entry,
                      slots->module_return, run.ended};
  check_order(order, 6);
  if (index < 0) return;
  to_application.values[index] = ms(slots->module_entry - run.created);
  child_start.values[index] = ms(slots->nested_entry - slots->nested_create);
  /* The parent's own part: its start and unpack, up to the start of its child, taken as the
     time to application less a child start measured in the same run. */
  parent_part.values[index] = to_application.values[index] - child_start.values[index];
  cleanup.values[index] = ms(run.ended - slots->module_return);
  parent_peak.values[index] = mb(slots->parent_peak_working_set);
  child_private.values[index] = mb(slots->child_private_commit);
  printf("%4d %-22s %9.1f ms to application, child start %.1f ms, clean-up %.1f ms; parent peak working set"
         " %.1f MB, child private commit %.1f MB\n", index + 1, "launcher", to_application.values[index],
         child_start.values[index], cleanup.values[index], parent_peak.values[index], child_private.values[index]);
}

/* The baseline launcher, when there is one: its time to application alone. */
static void run_baseline(int index) {
  if (!baseline) return;
  struct process_run run = run_process(baseline, L"");
  LONGLONG order[] = {run.created, slots->module_entry, slots->module_return, run.ended};
  check_order(order, 4);
  if (index < 0) return;
  baseline_to_application.values[index] = ms(slots->module_entry - run.created);
  printf("%4d %-22s %9.1f ms to application\n", index + 1, "baseline launcher", baseline_to_application.values[index]);
}

static void run_stream_floor(int index) {
  struct process_run run = run_process(stream_floor, L"");
  LONGLONG order[] = {run.created, slots->floor_unpacked, run.ended};
  check_order(order, 3);
  if (index < 0) return;
  stream_unpack.values[index] = ms(slots->floor_unpacked - run.created);
  stream_peak.values[index] = mb(slots->floor_peak_working_set);
  printf("%4d %-22s %9.1f ms to its last file; peak working set %.1f MB\n", index + 1, "streaming floor",
         stream_unpack.values[index], stream_peak.values[index]);
}

static void run_whole_floor(int index) {
  struct process_run bare = run_process(whole_floor, L" --bare");
  LONGLONG bare_order[] = {bare.created, slots->bare_entry, bare.ended};
  check_order(bare_order, 3);
  LONGLONG bare_entry = slots->bare_entry;
  struct process_run run = run_process(whole_floor, L"");
  LONGLONG order[] = {run.created, slots->floor_unpacked, slots->floor_removal_begin, slots->floor_removal_end,
                      run.ended};
  check_order(order, 5);
  if (index < 0) return;
  bare_start.values[index] = ms(bare_entry - bare.created);
  whole_unpack.values[index] = ms(slots->floor_unpacked - run.created);
  whole_removal.values[index] = ms(slots->floor_removal_end - slots->floor_removal_begin);
  whole_removal_to_exit.values[index] = ms(run.ended - slots->floor_removal_begin);
  printf("%4d %-22s %9.1f ms to its last file, removal walk %.1f ms, removal to exit %.1f ms;"
         " bare start %.1f ms\n", index + 1, "whole-frame floor", whole_unpack.values[index],
         whole_removal.values[index], whole_removal_to_exit.values[index], bare_start.values[index]);
}

/* Two copies of the tree in one whole-frame floor process, one removed by the launcher's walk and
   the other by SHFileOperationW; which goes first alternates from round to round. */
static void run_removal_compare(int index) {
  struct process_run run = run_process(whole_floor, index % 2 ? L" --compare-walk-first" : L" --compare-shell-first");
  LONGLONG walk_order[] = {run.created, slots->floor_unpacked, slots->floor_removal_begin, slots->floor_removal_end,
                           run.ended};
  LONGLONG shell_order[] = {run.created, slots->floor_unpacked, slots->shell_removal_begin, slots->shell_removal_end,
                            run.ended};
  check_order(walk_order, 5);
  check_order(shell_order, 5);
  if (index < 0) return;
  walk_removal.values[index] = ms(slots->floor_removal_end - slots->floor_removal_begin);
  shell_removal.values[index] = ms(slots->shell_removal_end - slots->shell_removal_begin);
  printf("%4d %-22s %9.1f ms removal walk, %.1f ms SHFileOperationW (%s first)\n", index + 1, "removal, same tree",
         walk_removal.values[index], shell_removal.values[index], index % 2 ? "walk" : "SHFileOperationW");
}

/* A part of the streaming floor's work alone, timed inside its process. */
static void run_part(int index, const wchar_t *arguments, const char *what, struct series *figure) {
  struct process_run run = run_process(stream_floor, arguments);
  LONGLONG order[] = {run.created, slots->work_begin, slots->work_end, run.ended};
  check_order(order, 4);
  if (index < 0) return;
  figure->values[index] = ms(slots->work_end - slots->work_begin);
  printf("%4d %-22s %9.1f ms\n", index + 1, what, figure->values[index]);
}

static void run_decode_only(int index) { run_part(index, L" --decode-only", "decode only", &decode_only); }
static void run_write_only_1(int index) { run_part(index, L" --write-only 1", "write only, 1 thread", &write_only_1); }
static void run_write_only_2(int index) { run_part(index, L" --write-only 2", "write only, 2 threads", &write_only_2); }

static void run_plain_host(int index) {
  wchar_t arguments[1024];
  swprintf(arguments, 1024, L" \"%ls\"", app_dir);
  run_process(plain_host, arguments);
  if (index < 0) return;
  plain_private.values[index] = mb(slots->plain_private_commit);
  printf("%4d %-22s %9.1f MB private commit at run_code\n", index + 1, "plain host", plain_private.values[index]);
}

/* The launcher whose application runs SWEEP_RUN_MS, with the stale directories beside it or
   none: its time to application, and its exit after the application's end. */
static void run_sweep(int index, int stale) {
  wchar_t run_ms[16];
  swprintf(run_ms, 16, L"%d", SWEEP_RUN_MS);
  const wchar_t *temp = stale ? stale_temp : none_temp;
  SetEnvironmentVariableW(L"TMP", temp);
  SetEnvironmentVariableW(L"TEMP", temp);
  SetEnvironmentVariableW(L"ZOBRIN_BENCH_SINGLE", L"1");
  SetEnvironmentVariableW(L"ZOBRIN_BENCH_RUN_MS", run_ms);
  struct process_run run = run_process(launcher, L"");
  SetEnvironmentVariableW(L"ZOBRIN_BENCH_SINGLE", NULL);
  SetEnvironmentVariableW(L"ZOBRIN_BENCH_RUN_MS", NULL);
  SetEnvironmentVariableW(L"TMP", original_tmp);
  SetEnvironmentVariableW(L"TEMP", original_temp);
  int swept = stale ? replenish_stale_directories() : 0;
  LONGLONG order[] = {run.created, slots->module_entry, slots->module_return, run.ended};
  check_order(order, 4);
  if (index < 0) return;
  (stale ? &sweep_stale_to_application : &sweep_none_to_application)->values[index] = ms(slots->module_entry - run.created);
  (stale ? &sweep_stale_exit : &sweep_none_exit)->values[index] = ms(run.ended - slots->module_return);
  if (stale) swept_per_run.values[index] = swept;
  printf("%4d %-22s %9.1f ms to application, exit %.1f ms after the application's end", index + 1,
         stale ? "launcher, 200 stale" : "launcher, none stale", ms(slots->module_entry - run.created),
         ms(run.ended - slots->module_return));
  if (stale) printf(", %d swept", swept);
  printf("\n");
}

static void run_sweep_none(int index) { run_sweep(index, 0); }
static void run_sweep_stale(int index) { run_sweep(index, 1); }

static void (*const programs[])(int) = {run_launcher,     run_stream_floor, run_whole_floor,     run_decode_only,
                                        run_write_only_1, run_write_only_2, run_plain_host,      run_removal_compare,
                                        run_sweep_none,   run_sweep_stale,  run_baseline};
enum { PROGRAM_COUNT = sizeof programs / sizeof *programs };

int wmain(int argc, wchar_t **argv) {
  runs = argc == 7 || argc == 8 ? _wtoi(argv[6]) : 0;
  if (runs < 1 || runs > MAX_RUNS) {
    fprintf(stderr, "usage: driver LAUNCHER.exe WHOLE_FRAME_FLOOR.exe STREAM_FLOOR.exe PLAIN_HOST.exe APP_DIR RUNS"
                    " [BASELINE.exe] (RUNS 1 to %d)\n", MAX_RUNS);
    return 2;
  }
  launcher = argv[1], whole_floor = argv[2], stream_floor = argv[3], plain_host = argv[4], app_dir = argv[5];
  baseline = argc == 8 ? argv[7] : NULL;

  open_driver_slots(L"zobrin_launch_bench");

  wchar_t launcher_trees[MAX_PATH], floor_trees[MAX_PATH];
  DWORD temp_length = GetTempPathW(MAX_PATH, launcher_trees);
  original_tmp = GetEnvironmentVariableW(L"TMP", tmp_value, MAX_PATH) ? tmp_value : NULL;
  original_temp = GetEnvironmentVariableW(L"TEMP", temp_value, MAX_PATH) ? temp_value : NULL;
  swprintf(none_temp, MAX_PATH, L"%lszobrin_sweep_none", launcher_trees);
  swprintf(stale_temp, MAX_PATH, L"%lszobrin_sweep_stale", launcher_trees);
  remove_tree(none_temp);
  remove_tree(stale_temp);
  CreateDirectoryW(none_temp, NULL);
  CreateDirectoryW(stale_temp, NULL);
  replenish_stale_directories();
  wcscpy(floor_trees, launcher_trees);
  wcscpy(launcher_trees + temp_length, L"onefile_*");
  wcscpy(floor_trees + temp_length, L"floor_*");

  /* Round 0 warms the page cache and Wine's loaded libraries and is not counted. Each round
     starts with the next program, so that none always runs right after the same one. */
  for (int round = 0; round <= runs; round++)
    for (int turn = 0; turn < PROGRAM_COUNT; turn++) programs[(round + turn) % PROGRAM_COUNT](round - 1);

  check_temp_directory(launcher_trees);
  check_temp_directory(floor_trees);
  remove_tree(none_temp);
  remove_tree(stale_temp);
  double launcher_ms = median(&to_application), stream_ms = median(&stream_unpack), whole_ms = median(&whole_unpack);
  double decode_ms = median(&decode_only), write_ms = median(&write_only_1);
  printf("\nmedians of %d runs each:\n", runs);
  printf("  time to application: launcher %.1f ms; streaming sequential floor %.1f ms, ratio %.3f (goal <= 1.0);\n"
         "    whole-frame floor (one-call decode, one write per file) %.1f ms, ratio %.3f\n",
         launcher_ms, stream_ms, launcher_ms / stream_ms, whole_ms, launcher_ms / whole_ms);
  printf("  the parent's own part (time to application less the child start): %.1f ms, ratio to the streaming"
         " floor %.3f\n", median(&parent_part), median(&parent_part) / stream_ms);
  printf("  the same data: decode only (128 KiB steps) %.1f ms, write only (32 KiB writes) %.1f ms with 1 thread,"
         " %.1f ms with 2 threads; larger of decode and write (1 thread) %.1f ms\n",
         decode_ms, write_ms, median(&write_only_2), decode_ms > write_ms ? decode_ms : write_ms);
  double launcher_cleanup = median(&cleanup), removal = median(&whole_removal);
  printf("  clean-up: launcher %.1f ms, floor (the same removal walk) %.1f ms, ratio %.3f;"
         " floor removal to its exit %.1f ms\n",
         launcher_cleanup, removal, launcher_cleanup / removal, median(&whole_removal_to_exit));
  double walk = median(&walk_removal), shell = median(&shell_removal);
  printf("  removal of the same tree (two copies, one process): the launcher's walk %.1f ms, SHFileOperationW"
         " %.1f ms, ratio %.3f (goal <= 0.3)\n", walk, shell, walk / shell);
  printf("  child start (creation to run_code): %.1f ms; a bare process start of the floor image: %.1f ms\n",
         median(&child_start), median(&bare_start));
  printf("  peak working set: launcher's parent %.1f MB, streaming floor %.1f MB\n", median(&parent_peak),
         median(&stream_peak));
  printf("  committed private memory at run_code's entry: launcher's child %.1f MB, plain host %.1f MB,"
         " difference %.1f MB\n", median(&child_private), median(&plain_private),
         median(&child_private) - median(&plain_private));
  double none_ms = median(&sweep_none_to_application), stale_ms = median(&sweep_stale_to_application);
  double none_exit = median(&sweep_none_exit), stale_exit = median(&sweep_stale_exit);
  printf("  the sweep (application running %d ms): time to application with %d stale directories beside the"
         " target %.1f ms, with none %.1f ms, ratio %.3f (goal <= 1.02);\n"
         "    the parent's exit after the application's end with them to sweep %.1f ms, with none %.1f ms,"
         " difference %+.1f ms, ratio %.3f; directories swept per run %.0f (median)\n",
         SWEEP_RUN_MS, STALE_DIRECTORIES, stale_ms, none_ms, stale_ms / none_ms, stale_exit, none_exit,
         stale_exit - none_exit, stale_exit / none_exit, median(&swept_per_run));
  if (baseline)
    printf("  time to application against the baseline template's launcher: %.1f ms, baseline %.1f ms, ratio %.3f\n",
           launcher_ms, median(&baseline_to_application), launcher_ms / median(&baseline_to_application));
  printf("one counter for all processes: %s; trees left in the temp directory: %d\n",
         readings_out_of_order ? "NO, readings out of order" : "yes, every reading in order", trees_left_behind);
  return 0;
}
