/* Driver of the program benchmark: the same application packed twice, its main module once a
   DLL and once a program (bench_main.c built both ways), each launcher run in turn; prints
   every run, the medians and their ratio.

     program_driver DLL_LAUNCHER.exe PROGRAM_LAUNCHER.exe RUNS

   Time to application: from just before the driver's CreateProcessW of a launcher to the
   application's entry (run_code, called by the DLL's child or by the program's wmain). Both
   shapes start two processes: the parent and its child (the launcher's own executable, or the
   program). Clean-up: from the application's return to the driver seeing the parent end. */
#include "bench_driver.h"

static const wchar_t *launchers[2];
static const char *const names[2] = {"DLL main module", "program main module"};
static struct series to_application[2], cleanup[2];

static void run_launcher(int which, int index) {
  struct process_run run = run_process(launchers[which], L"");
  LONGLONG order[] = {run.created, slots->module_entry, slots->module_return, run.ended};
  check_order(order, 4);
  if (index < 0) return;
  to_application[which].values[index] = ms(slots->module_entry - run.created);
  cleanup[which].values[index] = ms(run.ended - slots->module_return);
  printf("%4d %-20s %9.1f ms to application, clean-up %.1f ms\n", index + 1, names[which],
         to_application[which].values[index], cleanup[which].values[index]);
}

int wmain(int argc, wchar_t **argv) {
  runs = argc == 4 ? _wtoi(argv[3]) : 0;
  if (runs < 1 || runs > MAX_RUNS) {
    fprintf(stderr, "usage: program_driver DLL_LAUNCHER.exe PROGRAM_LAUNCHER.exe RUNS (RUNS 1 to %d)\n", MAX_RUNS);
    return 2;
  }
  launchers[0] = argv[1], launchers[1] = argv[2];
  open_driver_slots(L"zobrin_program_bench");
  SetEnvironmentVariableW(L"ZOBRIN_BENCH_SINGLE", L"1");
  /* Round 0 warms the page cache and is not counted; each round starts with the other launcher. */
  for (int round = 0; round <= runs; round++)
    for (int turn = 0; turn < 2; turn++) run_launcher((round + turn) % 2, round - 1);
  double dll = median(&to_application[0]), program = median(&to_application[1]);
  printf("\nmedians of %d runs each:\n", runs);
  printf("  time to application: DLL main module %.1f ms, program main module %.1f ms, ratio %.3f (goal <= 1.05)\n",
         dll, program, program / dll);
  printf("  clean-up: DLL main module %.1f ms, program main module %.1f ms\n", median(&cleanup[0]),
         median(&cleanup[1]));
  if (readings_out_of_order) printf("WARNING: %d readings out of order\n", readings_out_of_order);
  return 0;
}
