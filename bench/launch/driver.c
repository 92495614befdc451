/* Driver of the launch benchmark: starts the launcher and the floor program in turn, reads the
   time slots they fill, checks that every reading lies in order between its own readings
   around the start and the end of the process (one counter for all processes), and prints
   medians and ratios.

     driver LAUNCHER.exe FLOOR.exe RUNS */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "bench_slots.h"

static struct bench_slots *slots;
static double ticks_per_ms;
static int readings_out_of_order;
static int trees_left_behind;

struct process_run {
  LONGLONG created;  /* just before CreateProcessW */
  LONGLONG ended;    /* just after the wait for its end */
};

static struct process_run run_process(const wchar_t *executable, const wchar_t *arguments) {
  wchar_t command_line[1024];
  swprintf(command_line, 1024, L"\"%ls\"%ls", executable, arguments);
  STARTUPINFOW startup = {.cb = sizeof startup};
  PROCESS_INFORMATION process;
  memset(slots, 0, sizeof *slots);
  struct process_run run = {.created = bench_now()};
  if (!CreateProcessW(executable, command_line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
    fprintf(stderr, "driver: cannot start %ls (error %lu)\n", executable, GetLastError());
    exit(1);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  run.ended = bench_now();
  DWORD status;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (status != 0) {
    fprintf(stderr, "driver: %ls%ls ended with status %lu\n", executable, arguments, status);
    exit(1);
  }
  return run;
}

/* Each reading must be later than the one before it. */
static void check_order(const LONGLONG *readings, int count) {
  for (int i = 1; i < count; i++)
    if (readings[i - 1] <= 0 || readings[i] <= readings[i - 1]) readings_out_of_order++;
}

/* Counts the trees left in the temp directory; they are reported, not removed. */
static void check_temp_directory(const wchar_t *pattern) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do trees_left_behind++; while (FindNextFileW(search, &found));
  FindClose(search);
}

static double ms(LONGLONG ticks) { return ticks / ticks_per_ms; }

static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double median(double *values, int count) {
  qsort(values, count, sizeof *values, by_value);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

enum { MAX_RUNS = 64 };

int wmain(int argc, wchar_t **argv) {
  int runs = argc == 4 ? _wtoi(argv[3]) : 0;
  if (runs < 1 || runs > MAX_RUNS) {
    fprintf(stderr, "usage: driver LAUNCHER.exe FLOOR.exe RUNS (1 to %d)\n", MAX_RUNS);
    return 2;
  }
  const wchar_t *launcher = argv[1], *floor = argv[2];

  wchar_t slots_name[64];
  swprintf(slots_name, 64, L"Local\\zobrin_launch_bench_%lu", GetCurrentProcessId());
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, sizeof *slots, slots_name);
  slots = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof *slots);
  SetEnvironmentVariableW(BENCH_SLOTS_VARIABLE, slots_name);
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  ticks_per_ms = frequency.QuadPart / 1000.0;

  wchar_t launcher_trees[MAX_PATH], floor_trees[MAX_PATH];
  DWORD temp_length = GetTempPathW(MAX_PATH, launcher_trees);
  wcscpy(floor_trees, launcher_trees);
  wcscpy(launcher_trees + temp_length, L"onefile_*");
  wcscpy(floor_trees + temp_length, L"floor_*");

  double to_application[MAX_RUNS], child_start[MAX_RUNS], cleanup[MAX_RUNS];
  double floor_unpack[MAX_RUNS], floor_removal[MAX_RUNS], floor_removal_to_exit[MAX_RUNS], bare_start[MAX_RUNS];
  double walk_removal[MAX_RUNS], shell_removal[MAX_RUNS];
  printf("ms; launcher rows: time to application, child start, clean-up;\n"
         "    floor rows: unpacked, bare process start, removal walk, removal to process end;\n"
         "    compare rows: -, -, removal walk, SHFileOperationW (two copies of the tree, one process)\n");
  /* Run 0 warms the page cache and Wine's loaded libraries and is not counted. */
  for (int run = 0; run <= runs; run++) {
    for (int turn = 0; turn < 3; turn++) {
      if (turn == 2) {
        /* Two copies of the tree, removed by the launcher's walk and by SHFileOperationW. */
        struct process_run compared = run_process(floor, run % 2 ? L" --compare-walk-first" : L" --compare-shell-first");
        LONGLONG walk_order[] = {compared.created, slots->floor_unpacked, slots->floor_removal_begin,
                                 slots->floor_removal_end, compared.ended};
        LONGLONG shell_order[] = {compared.created, slots->floor_unpacked, slots->shell_removal_begin,
                                  slots->shell_removal_end, compared.ended};
        check_order(walk_order, 5);
        check_order(shell_order, 5);
        if (run == 0) continue;
        walk_removal[run - 1] = ms(slots->floor_removal_end - slots->floor_removal_begin);
        shell_removal[run - 1] = ms(slots->shell_removal_end - slots->shell_removal_begin);
        printf("%4d %-8s %12s %12s %12.1f %12.1f\n", run, "compare", "-", "-", walk_removal[run - 1],
               shell_removal[run - 1]);
      } else if ((run + turn) % 2 == 0) {
        struct process_run launched = run_process(launcher, L"");
        LONGLONG order[] = {launched.created, slots->module_entry, slots->nested_create, slots->nested_entry,
                            slots->module_return, launched.ended};
        check_order(order, 6);
        if (run == 0) continue;
        to_application[run - 1] = ms(slots->module_entry - launched.created);
        child_start[run - 1] = ms(slots->nested_entry - slots->nested_create);
        cleanup[run - 1] = ms(launched.ended - slots->module_return);
        printf("%4d %-8s %12.1f %12.1f %12.1f\n", run, "launcher", to_application[run - 1],
               child_start[run - 1], cleanup[run - 1]);
      } else {
        struct process_run bare = run_process(floor, L" --bare");
        LONGLONG bare_order[] = {bare.created, slots->bare_entry, bare.ended};
        check_order(bare_order, 3);
        struct process_run floored = run_process(floor, L" --walk");
        LONGLONG order[] = {floored.created, slots->floor_unpacked, slots->floor_removal_begin,
                            slots->floor_removal_end, floored.ended};
        check_order(order, 5);
        if (run == 0) continue;
        floor_unpack[run - 1] = ms(slots->floor_unpacked - floored.created);
        floor_removal[run - 1] = ms(slots->floor_removal_end - slots->floor_removal_begin);
        floor_removal_to_exit[run - 1] = ms(floored.ended - slots->floor_removal_begin);
        bare_start[run - 1] = ms(bare_order[1] - bare.created);
        printf("%4d %-8s %12.1f %12.1f %12.1f %12.1f\n", run, "floor", floor_unpack[run - 1],
               bare_start[run - 1], floor_removal[run - 1], floor_removal_to_exit[run - 1]);
      }
    }
  }

  check_temp_directory(launcher_trees);
  check_temp_directory(floor_trees);
  double launcher_to_application = median(to_application, runs), unpack = median(floor_unpack, runs);
  double launcher_cleanup = median(cleanup, runs), removal = median(floor_removal, runs);
  printf("\nmedians of %d runs each (ms):\n", runs);
  printf("  time to application: launcher %.1f, floor (decode + write) %.1f, ratio %.3f (target <= 1.15)\n",
         launcher_to_application, unpack, launcher_to_application / unpack);
  printf("  clean-up: launcher %.1f, floor (the same removal walk) %.1f, ratio %.3f (target <= 1.05);"
         " floor removal to its exit %.1f\n",
         launcher_cleanup, removal, launcher_cleanup / removal, median(floor_removal_to_exit, runs));
  double walk = median(walk_removal, runs), shell = median(shell_removal, runs);
  printf("  removal of the same tree: the launcher's walk %.1f, SHFileOperationW %.1f, ratio %.3f (goal <= 0.3)\n",
         walk, shell, walk / shell);
  printf("  child start (creation to run_code): %.1f; a bare process start of the floor image: %.1f\n",
         median(child_start, runs), median(bare_start, runs));
  printf("one counter for all processes: %s; trees left in the temp directory: %d\n",
         readings_out_of_order ? "NO, readings out of order" : "yes, every reading in order", trees_left_behind);
  return 0;
}
