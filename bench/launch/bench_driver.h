/* What the launch benchmark's drivers share (driver.c, cache_driver.c): the slots they hand to
   the programs they start, starting a program and waiting for its end, and medians over the
   counted runs. Each driver is one translation unit that includes this once. */
#ifndef BENCH_DRIVER_H
#define BENCH_DRIVER_H
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "bench_slots.h"

static struct bench_slots *slots;
static double ticks_per_ms;

/* Creates the slots under a name made of `stem` and this process's id, hands the name to every
   process started from now on, and reads the counter's frequency. */
static void open_driver_slots(const wchar_t *stem) {
  wchar_t name[64];
  swprintf(name, 64, L"Local\\%ls_%lu", stem, GetCurrentProcessId());
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, sizeof *slots, name);
  slots = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof *slots);
  SetEnvironmentVariableW(BENCH_SLOTS_VARIABLE, name);
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  ticks_per_ms = frequency.QuadPart / 1000.0;
}

struct process_run {
  LONGLONG created; /* just before CreateProcessW */
  LONGLONG ended;   /* just after the wait for its end */
};

/* Clears the slots, starts `executable` with `arguments` (each after a space) and waits for
   it; a program that cannot start or ends with a status other than 0 ends the benchmark. */
static struct process_run run_process(const wchar_t *executable, const wchar_t *arguments) {
  wchar_t command_line[2048];
  swprintf(command_line, 2048, L"\"%ls\"%ls", executable, arguments);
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

/* Readings that were not later than the one before them: more than one clock. */
static int readings_out_of_order;

/* Each reading must be later than the one before it. */
static void check_order(const LONGLONG *readings, int count) {
  for (int i = 1; i < count; i++)
    if (readings[i - 1] <= 0 || readings[i] <= readings[i - 1]) readings_out_of_order++;
}

static double ms(LONGLONG ticks) { return ticks / ticks_per_ms; }

enum { MAX_RUNS = 64 };

/* One figure over the counted runs. */
struct series {
  double values[MAX_RUNS];
};

/* The number of counted runs, set by the driver from its arguments. */
static int runs;

static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double median(struct series *s) {
  qsort(s->values, runs, sizeof *s->values, by_value);
  return runs % 2 ? s->values[runs / 2] : (s->values[runs / 2 - 1] + s->values[runs / 2]) / 2;
}
#endif
