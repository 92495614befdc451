/* Main module of the launch benchmark: notes when run_code is entered and returns at once.
   The first child also starts the launcher executable a second time and waits for it: that
   instance inherits the environment of a live parent of the same executable, so it takes the
   child role, and the time from its creation to its run_code is the launcher's own child start. */
#include "bench_slots.h"

#define NESTED_VARIABLE L"ZOBRIN_BENCH_NESTED"

static void time_nested_child(struct bench_slots *slots) {
  wchar_t launcher[MAX_PATH];
  GetModuleFileNameW(NULL, launcher, MAX_PATH);
  SetEnvironmentVariableW(NESTED_VARIABLE, L"1");
  STARTUPINFOW startup = {.cb = sizeof startup};
  PROCESS_INFORMATION process;
  slots->nested_create = bench_now();
  if (CreateProcessW(launcher, NULL, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  SetEnvironmentVariableW(NESTED_VARIABLE, NULL);
}

__declspec(dllexport) int run_code(int argc, wchar_t **argv, const wchar_t *module_path) {
  LONGLONG entry = bench_now();
  (void)argc, (void)argv, (void)module_path;
  struct bench_slots *slots = open_bench_slots();
  if (!slots) return 0;
  if (GetEnvironmentVariableW(NESTED_VARIABLE, NULL, 0)) {
    slots->nested_entry = entry;
    return 0;
  }
  slots->module_entry = entry;
  time_nested_child(slots);
  slots->module_return = bench_now();
  return 0;
}
