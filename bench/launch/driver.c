/* Driver of the launch benchmark: runs the launcher and the comparison programs of one
   application in turn, reads the slots they fill, checks that every time reading lies in order
   between its own readings around the start and the end of the process (one counter for all
   processes), and prints every run, medians and ratios.

     driver LAUNCHER.exe WHOLE_FRAME_FLOOR.exe STREAM_FLOOR.exe PLAIN_HOST.exe LAUNCHER_UNPACK.exe
            APP_DIR RUNS REFERENCE [PREVIOUS_LAUNCHER.exe]

   REFERENCE 1 adds the reference-shaped application's own comparisons to the rotation: the
   removal by SHFileOperationW (on 20,000 files it takes minutes) and the sweep's runs.
   PREVIOUS_LAUNCHER, a launcher of the same application written from an earlier build's
   template, joins the rotation and is measured as the launcher is, so that before and after
   come from one run. */
#include "bench_driver.h"
#include "floor_files.h"
#include "stale_directories.h"

static int trees_left_behind;

/* Counts the trees left in the temp directory whose names match `stem`*; they are reported,
   not removed. */
static void check_temp_directory(const wchar_t *stem) {
  wchar_t pattern[MAX_PATH];
  DWORD temp_length = GetTempPathW(MAX_PATH, pattern);
  swprintf(pattern + temp_length, MAX_PATH - temp_length, L"%ls*", stem);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do trees_left_behind++; while (FindNextFileW(search, &found));
  FindClose(search);
}

static double mb(ULONGLONG bytes) { return bytes / 1e6; }

static const wchar_t *launcher, *previous_launcher, *whole_floor, *stream_floor, *plain_host, *launcher_unpack, *app_dir;

/* What a run of a launcher shows. */
struct launcher_figures {
  struct series to_application, child_start, parent_part, cleanup, parent_peak, child_private;
};
static struct launcher_figures current, previous;
static struct series stream_unpack, stream_peak, whole_unpack, whole_removal, whole_removal_to_exit, bare_start;
static struct series decode_only, write_only_1, write_only_2, plain_private;
static struct series compare_launcher, compare_single, shell_launcher, shell_removal;

/* The launcher's unpack alone with 1, 2 and 3 writers, and the removal of its tree with as many
   threads. */
enum { MAX_WRITERS = 3 };
static struct series unpack_alone[MAX_WRITERS], unpack_peak[MAX_WRITERS], unpack_processor[MAX_WRITERS];
static struct series removal_alone[MAX_WRITERS];

static struct series sweep_none_to_application, sweep_stale_to_application, sweep_none_exit, sweep_stale_exit;
static struct series swept_per_run;

/* The sweep's runs: the application runs this long, so that the sweep (which begins 500 ms after
   the child) is at work when it ends. Each kind of run has a temporary directory of its own
   (TMP and TEMP): beside the target of one lie STALE_DIRECTORIES directories of the launcher's
   shape (stale_directories.h); the other holds none. They are made once, and what a run swept
   is made again right after it (untimed), so that no run starts right after thousands of files
   were written. */
enum { SWEEP_RUN_MS = 800, STALE_DIRECTORIES = 200 };
static wchar_t none_temp[MAX_PATH], stale_temp[MAX_PATH];
/* TMP and TEMP as the driver was given them (NULL: not set), restored after each sweep run. */
static wchar_t tmp_value[MAX_PATH], temp_value[MAX_PATH];
static const wchar_t *original_tmp, *original_temp;

/* The programs of one round, each filling its figures for counted run `index` (-1: warm-up). */
static void run_a_launcher(int index, const wchar_t *image, const char *name, struct launcher_figures *f) {
  struct process_run run = run_process(image, L"");
  LONGLONG order[] = {run.created, slots->module_entry, slots->nested_create, slots->nested_entry,
                      slots->module_return, run.ended};
  check_order(order, 6);
  if (index < 0) return;
  f->to_application.values[index] = ms(slots->module_entry - run.created);
  f->child_start.values[index] = ms(slots->nested_entry - slots->nested_create);
  /* The parent's own part: its start and unpack, up to the start of its child, taken as the
     time to application less a child start measured in the same run. */
  f->parent_part.values[index] = f->to_application.values[index] - f->child_start.values[index];
  f->cleanup.values[index] = ms(run.ended - slots->module_return);
  f->parent_peak.values[index] = mb(slots->parent_peak_working_set);
  f->child_private.values[index] = mb(slots->child_private_commit);
  printf("%4d %-24s %9.1f ms to application, child start %.1f ms, clean-up %.1f ms; parent peak working set"
         " %.1f MB, child private commit %.1f MB\n", index + 1, name, f->to_application.values[index],
         f->child_start.values[index], f->cleanup.values[index], f->parent_peak.values[index],
         f->child_private.values[index]);
}

static void run_launcher(int index) { run_a_launcher(index, launcher, "launcher", &current); }
static void run_previous_launcher(int index) {
  run_a_launcher(index, previous_launcher, "previous launcher", &previous);
}

static void run_stream_floor(int index) {
  struct process_run run = run_process(stream_floor, L"");
  LONGLONG order[] = {run.created, slots->floor_unpacked, run.ended};
  check_order(order, 3);
  if (index < 0) return;
  stream_unpack.values[index] = ms(slots->floor_unpacked - run.created);
  stream_peak.values[index] = mb(slots->floor_peak_working_set);
  printf("%4d %-24s %9.1f ms to its last file; peak working set %.1f MB\n", index + 1, "streaming floor",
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
  printf("%4d %-24s %9.1f ms to its last file, one-thread walk %.1f ms, removal to exit %.1f ms;"
         " bare start %.1f ms\n", index + 1, "whole-frame floor", whole_unpack.values[index],
         whole_removal.values[index], whole_removal_to_exit.values[index], bare_start.values[index]);
}

/* Two copies of the tree in one whole-frame floor process, removed two ways; which goes first
   alternates from round to round. */
static void run_compare(int index, const wchar_t *first_way, const wchar_t *second_way, const char *what,
                        LONGLONG *first_begin, LONGLONG *first_end, LONGLONG *second_begin, LONGLONG *second_end,
                        struct series *first_figure, struct series *second_figure) {
  int swapped = index % 2 != 0;
  wchar_t arguments[64];
  swprintf(arguments, 64, L" --compare %ls %ls", swapped ? second_way : first_way, swapped ? first_way : second_way);
  struct process_run run = run_process(whole_floor, arguments);
  LONGLONG first_order[] = {run.created, slots->floor_unpacked, *first_begin, *first_end, run.ended};
  LONGLONG second_order[] = {run.created, slots->floor_unpacked, *second_begin, *second_end, run.ended};
  check_order(first_order, 5);
  check_order(second_order, 5);
  if (index < 0) return;
  first_figure->values[index] = ms(*first_end - *first_begin);
  second_figure->values[index] = ms(*second_end - *second_begin);
  printf("%4d %-24s %9.1f ms %ls, %.1f ms %ls (%ls first)\n", index + 1, what, first_figure->values[index], first_way,
         second_figure->values[index], second_way, swapped ? second_way : first_way);
}

static void run_thread_compare(int index) {
  run_compare(index, L"launcher", L"single", "removal, same tree", &slots->parallel_removal_begin,
              &slots->parallel_removal_end, &slots->floor_removal_begin, &slots->floor_removal_end,
              &compare_launcher, &compare_single);
}

static void run_shell_compare(int index) {
  run_compare(index, L"launcher", L"shell", "removal against shell", &slots->parallel_removal_begin,
              &slots->parallel_removal_end, &slots->shell_removal_begin, &slots->shell_removal_end, &shell_launcher,
              &shell_removal);
}

/* A part of the streaming floor's work alone, timed inside its process. */
static void run_part(int index, const wchar_t *arguments, const char *what, struct series *figure) {
  struct process_run run = run_process(stream_floor, arguments);
  LONGLONG order[] = {run.created, slots->work_begin, slots->work_end, run.ended};
  check_order(order, 4);
  if (index < 0) return;
  figure->values[index] = ms(slots->work_end - slots->work_begin);
  printf("%4d %-24s %9.1f ms\n", index + 1, what, figure->values[index]);
}

static void run_decode_only(int index) { run_part(index, L" --decode-only", "decode only", &decode_only); }
static void run_write_only_1(int index) { run_part(index, L" --write-only 1", "write only, 1 thread", &write_only_1); }
static void run_write_only_2(int index) { run_part(index, L" --write-only 2", "write only, 2 threads", &write_only_2); }

/* The launcher's unpack alone with `writers` writers, then its removal with as many threads. */
static void run_unpack_alone(int index, int writers) {
  wchar_t arguments[32];
  swprintf(arguments, 32, L" %d %d", writers, writers);
  struct process_run run = run_process(launcher_unpack, arguments);
  LONGLONG order[] = {run.created, slots->work_begin, slots->work_end, slots->floor_removal_begin,
                      slots->floor_removal_end, run.ended};
  check_order(order, 6);
  if (index < 0) return;
  unpack_alone[writers - 1].values[index] = ms(slots->work_end - slots->work_begin);
  unpack_peak[writers - 1].values[index] = mb(slots->unpack_peak_working_set);
  unpack_processor[writers - 1].values[index] = slots->unpack_processor_time / 1e4;
  removal_alone[writers - 1].values[index] = ms(slots->floor_removal_end - slots->floor_removal_begin);
  printf("%4d launcher unpack, %d writer%s %9.1f ms (processor %.1f ms), peak working set %.1f MB; removal with %d"
         " thread%s %.1f ms\n", index + 1, writers, writers > 1 ? "s" : " ", unpack_alone[writers - 1].values[index],
         unpack_processor[writers - 1].values[index], unpack_peak[writers - 1].values[index], writers,
         writers > 1 ? "s" : "", removal_alone[writers - 1].values[index]);
}

static void run_unpack_1(int index) { run_unpack_alone(index, 1); }
static void run_unpack_2(int index) { run_unpack_alone(index, 2); }
static void run_unpack_3(int index) { run_unpack_alone(index, 3); }

static void run_plain_host(int index) {
  wchar_t arguments[1024];
  swprintf(arguments, 1024, L" \"%ls\"", app_dir);
  run_process(plain_host, arguments);
  if (index < 0) return;
  plain_private.values[index] = mb(slots->plain_private_commit);
  printf("%4d %-24s %9.1f MB private commit at run_code\n", index + 1, "plain host", plain_private.values[index]);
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
  int swept = stale ? replenish_stale_directories(stale_temp, STALE_DIRECTORIES) : 0;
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

static void (*programs[16])(int);
static int program_count;

int wmain(int argc, wchar_t **argv) {
  runs = argc == 9 || argc == 10 ? _wtoi(argv[7]) : 0;
  if (runs < 1 || runs > MAX_RUNS) {
    fprintf(stderr, "usage: driver LAUNCHER.exe WHOLE_FRAME_FLOOR.exe STREAM_FLOOR.exe PLAIN_HOST.exe"
                    " LAUNCHER_UNPACK.exe APP_DIR RUNS REFERENCE [PREVIOUS_LAUNCHER.exe] (runs 1 to %d)\n", MAX_RUNS);
    return 2;
  }
  launcher = argv[1], whole_floor = argv[2], stream_floor = argv[3], plain_host = argv[4];
  launcher_unpack = argv[5], app_dir = argv[6];
  int reference = _wtoi(argv[8]) != 0;
  void (*const rotation[])(int) = {run_launcher,     run_stream_floor, run_whole_floor,    run_decode_only,
                                   run_write_only_1, run_write_only_2, run_plain_host,     run_thread_compare,
                                   run_unpack_1,     run_unpack_2,     run_unpack_3};
  for (size_t i = 0; i < sizeof rotation / sizeof *rotation; i++) programs[program_count++] = rotation[i];
  if (reference) {
    programs[program_count++] = run_shell_compare;
    programs[program_count++] = run_sweep_none;
    programs[program_count++] = run_sweep_stale;
  }
  previous_launcher = argc == 10 ? argv[9] : NULL;
  if (previous_launcher) programs[program_count++] = run_previous_launcher;

  open_driver_slots(L"zobrin_launch_bench");

  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  original_tmp = GetEnvironmentVariableW(L"TMP", tmp_value, MAX_PATH) ? tmp_value : NULL;
  original_temp = GetEnvironmentVariableW(L"TEMP", temp_value, MAX_PATH) ? temp_value : NULL;
  swprintf(none_temp, MAX_PATH, L"%lszobrin_sweep_none", temp);
  swprintf(stale_temp, MAX_PATH, L"%lszobrin_sweep_stale", temp);
  if (reference) {
    remove_with_shell(none_temp);
    remove_with_shell(stale_temp);
    CreateDirectoryW(none_temp, NULL);
    CreateDirectoryW(stale_temp, NULL);
    replenish_stale_directories(stale_temp, STALE_DIRECTORIES);
  }

  /* Round 0 warms the page cache and Wine's loaded libraries and is not counted. Each round
     starts with the next program, so that none always runs right after the same one. */
  for (int round = 0; round <= runs; round++)
    for (int turn = 0; turn < program_count; turn++) programs[(round + turn) % program_count](round - 1);

  check_temp_directory(L"onefile_");
  check_temp_directory(L"floor_");
  check_temp_directory(L"unpack_");
  if (reference) {
    remove_with_shell(none_temp);
    remove_with_shell(stale_temp);
  }
  double launcher_ms = median(&current.to_application), stream_ms = median(&stream_unpack), whole_ms = median(&whole_unpack);
  double decode_ms = median(&decode_only), write_ms = median(&write_only_1);
  printf("\nmedians of %d runs each:\n", runs);
  printf("  time to application: launcher %.1f ms; streaming sequential floor %.1f ms, ratio %.3f (goal <= 0.80);\n"
         "    whole-frame floor (one-call decode, one write per file) %.1f ms, ratio %.3f\n",
         launcher_ms, stream_ms, launcher_ms / stream_ms, whole_ms, launcher_ms / whole_ms);
  printf("  the parent's own part (time to application less the child start): %.1f ms, ratio to the streaming"
         " floor %.3f (goal <= 0.70)\n", median(&current.parent_part), median(&current.parent_part) / stream_ms);
  if (previous_launcher) {
    double previous_ms = median(&previous.to_application), previous_part = median(&previous.parent_part);
    printf("  previous launcher: time to application %.1f ms, ratio %.3f (now %.3f of it); parent's own part %.1f ms,"
           " ratio %.3f; clean-up %.1f ms; parent peak working set %.1f MB\n", previous_ms, previous_ms / stream_ms,
           launcher_ms / previous_ms, previous_part, previous_part / stream_ms, median(&previous.cleanup),
           median(&previous.parent_peak));
  }
  printf("  the same data: decode only (128 KiB steps) %.1f ms, write only (32 KiB writes) %.1f ms with 1 thread,"
         " %.1f ms with 2 threads; larger of decode and write (1 thread) %.1f ms\n",
         decode_ms, write_ms, median(&write_only_2), decode_ms > write_ms ? decode_ms : write_ms);
  printf("  the launcher's unpack alone (in-process, no process start), and the removal of its tree:\n");
  for (int writers = 1; writers <= MAX_WRITERS; writers++)
    printf("    %d writer%s %.1f ms (%.3f of 1; processor time %.1f ms), peak working set %.1f MB; removal with %d"
           " thread%s %.1f ms (%.3f of 1)\n", writers, writers > 1 ? "s" : " ", median(&unpack_alone[writers - 1]),
           median(&unpack_alone[writers - 1]) / median(&unpack_alone[0]), median(&unpack_processor[writers - 1]),
           median(&unpack_peak[writers - 1]), writers, writers > 1 ? "s" : "", median(&removal_alone[writers - 1]),
           median(&removal_alone[writers - 1]) / median(&removal_alone[0]));
  double launcher_cleanup = median(&current.cleanup), removal = median(&whole_removal);
  printf("  clean-up: launcher %.1f ms, floor (the walk on one thread) %.1f ms, ratio %.3f;"
         " floor removal to its exit %.1f ms\n",
         launcher_cleanup, removal, launcher_cleanup / removal, median(&whole_removal_to_exit));
  double threads_ms = median(&compare_launcher), single_ms = median(&compare_single);
  printf("  removal of the same tree (two copies, one process): the walk on the launcher's threads %.1f ms, on one"
         " thread %.1f ms, ratio %.3f\n", threads_ms, single_ms, threads_ms / single_ms);
  if (reference) {
    double walk = median(&shell_launcher), shell = median(&shell_removal);
    printf("  removal of the same tree (two copies, one process): the launcher's walk %.1f ms, SHFileOperationW"
           " %.1f ms, ratio %.3f\n", walk, shell, walk / shell);
    double none_ms = median(&sweep_none_to_application), stale_ms = median(&sweep_stale_to_application);
    double none_exit = median(&sweep_none_exit), stale_exit = median(&sweep_stale_exit);
    printf("  the sweep (application running %d ms): time to application with %d stale directories beside the"
           " target %.1f ms, with none %.1f ms, ratio %.3f (goal <= 1.02);\n"
           "    the parent's exit after the application's end with them to sweep %.1f ms, with none %.1f ms,"
           " difference %+.1f ms, ratio %.3f; directories swept per run %.0f (median)\n",
           SWEEP_RUN_MS, STALE_DIRECTORIES, stale_ms, none_ms, stale_ms / none_ms, stale_exit, none_exit,
           stale_exit - none_exit, stale_exit / none_exit, median(&swept_per_run));
  }
  printf("  child start (creation to run_code): %.1f ms; a bare process start of the floor image: %.1f ms\n",
         median(&current.child_start), median(&bare_start));
  printf("  peak working set: launcher's parent %.1f MB, streaming floor %.1f MB\n", median(&current.parent_peak),
         median(&stream_peak));
  printf("  committed private memory at run_code's entry: launcher's child %.1f MB, plain host %.1f MB,"
         " difference %.1f MB\n", median(&current.child_private), median(&plain_private),
         median(&current.child_private) - median(&plain_private));
  printf("one counter for all processes: %s; trees left in the temp directory: %d\n",
         readings_out_of_order ? "NO, readings out of order" : "yes, every reading in order", trees_left_behind);
  return 0;
}
