/* Driver of the sweep's exit benchmark (bench/sweep_exit_bench.sh): a launcher whose application
   ends at once, as a command-line tool's does, run in turn with no candidates for its sweep and
   with STALE_DIRECTORIES of them beside its target, and the same application written from an
   earlier template (PREVIOUS) the same two ways. Prints every run, the medians of the parent's
   exit after the application's end (run_code's return to the driver seeing the parent end) and
   of the time to application, and how many directories each run swept.

     sweep_exit_driver LAUNCHER.exe PREVIOUS.exe RUNS */
#include "bench_driver.h"
#include "stale_directories.h"

/* Each kind of run has a temporary directory of its own (TMP and TEMP); beside the target of one
   lie STALE_DIRECTORIES candidates (stale_directories.h), what a run swept made again right after
   it, untimed. */
enum { STALE_DIRECTORIES = 32 };
static wchar_t none_temp[MAX_PATH], stale_temp[MAX_PATH];
static wchar_t original_tmp[MAX_PATH], original_temp[MAX_PATH];
static const wchar_t *launchers[2];
static const char *names[2] = {"launcher", "previous"};
static struct series exit_after[2][2], to_application[2][2], swept[2];

static int replenish(void) { return replenish_stale_directories(stale_temp, STALE_DIRECTORIES); }

static void run(int index, int which, int stale) {
  SetEnvironmentVariableW(L"TMP", stale ? stale_temp : none_temp);
  SetEnvironmentVariableW(L"TEMP", stale ? stale_temp : none_temp);
  struct process_run run = run_process(launchers[which], L"");
  SetEnvironmentVariableW(L"TMP", original_tmp);
  SetEnvironmentVariableW(L"TEMP", original_temp);
  int made = stale ? replenish() : 0;
  LONGLONG order[] = {run.created, slots->module_entry, slots->module_return, run.ended};
  check_order(order, 4);
  if (index < 0) return;
  exit_after[which][stale].values[index] = ms(run.ended - slots->module_return);
  to_application[which][stale].values[index] = ms(slots->module_entry - run.created);
  if (stale) swept[which].values[index] = made;
  printf("%4d %-9s %-12s %8.1f ms to application, exit %6.1f ms after the application's end", index + 1,
         names[which], stale ? "32 stale" : "none stale", ms(slots->module_entry - run.created),
         ms(run.ended - slots->module_return));
  if (stale) printf(", %d swept", made);
  printf("\n");
}

int wmain(int argc, wchar_t **argv) {
  runs = argc == 4 ? _wtoi(argv[3]) : 0;
  if (runs < 1 || runs > MAX_RUNS) {
    fprintf(stderr, "usage: sweep_exit_driver LAUNCHER.exe PREVIOUS.exe RUNS (runs 1 to %d)\n", MAX_RUNS);
    return 2;
  }
  launchers[0] = argv[1], launchers[1] = argv[2];
  open_driver_slots(L"zobrin_sweep_exit_bench");
  GetEnvironmentVariableW(L"TMP", original_tmp, MAX_PATH);
  GetEnvironmentVariableW(L"TEMP", original_temp, MAX_PATH);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  swprintf(none_temp, MAX_PATH, L"%lszobrin_sweep_exit_none", temp);
  swprintf(stale_temp, MAX_PATH, L"%lszobrin_sweep_exit_stale", temp);
  CreateDirectoryW(none_temp, NULL);
  CreateDirectoryW(stale_temp, NULL);
  replenish();
  SetEnvironmentVariableW(L"ZOBRIN_BENCH_SINGLE", L"1");
  /* One uncounted round, then the counted ones; each round starts with the next program. */
  for (int index = -1; index < runs; index++)
    for (int k = 0; k < 4; k++) {
      int program = (k + (index + 1)) % 4;
      run(index, program / 2, program % 2);
    }
  printf("medians of %d runs (%d readings out of order):\n", runs, readings_out_of_order);
  for (int which = 0; which < 2; which++)
    for (int stale = 0; stale < 2; stale++)
      printf("  %-9s %-11s exit after the application's end %6.1f ms, time to application %6.1f ms\n",
             names[which], stale ? "32 stale" : "none stale", median(&exit_after[which][stale]),
             median(&to_application[which][stale]));
  printf("  swept per run: launcher %.0f, previous %.0f\n", median(&swept[0]), median(&swept[1]));
  double none_cost = median(&exit_after[0][0]) - median(&exit_after[1][0]);
  double stale_cost = median(&exit_after[0][1]) - median(&exit_after[1][1]);
  printf("  the sweep's cost at exit: with none %+.1f ms (goal at most +5), with 32 %+.1f ms\n", none_cost, stale_cost);
  return 0;
}
