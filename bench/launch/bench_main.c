/* Main module of the launch benchmark: notes when run_code is entered, with the committed
   private memory of its process at that moment, and returns at once.
   In the launcher's first child it also reads the parent's peak working set (the parent has
   finished unpacking and only waits), and starts the launcher executable a second time and
   waits for it: that instance inherits the environment of a live parent of the same
   executable, so it takes the child role, and the time from its creation to its run_code is
   the launcher's own child start.
   Loaded by bench/launch/plain_host.c (ZOBRIN_BENCH_PLAIN set) it only notes the memory and
   its entry and return. With ZOBRIN_BENCH_SINGLE set (bench/cache_bench.sh, and the sweep's runs
   of bench/launch_bench.sh) it starts no second instance, and with ZOBRIN_BENCH_RUN_MS set it
   runs that many milliseconds (sleeping) before it returns, so that the launcher's sweep is at
   work when the application ends.
   Built as a program (BENCH_PROGRAM: bench/program_bench.sh's main.exe, a GUI program), wmain
   calls run_code with the program's own path, as a launcher's child would with the DLL's. */
#include "bench_slots.h"
#include <psapi.h>

#define NESTED_VARIABLE L"ZOBRIN_BENCH_NESTED"
#define PLAIN_VARIABLE L"ZOBRIN_BENCH_PLAIN"
#define SINGLE_VARIABLE L"ZOBRIN_BENCH_SINGLE"
#define RUN_MS_VARIABLE L"ZOBRIN_BENCH_RUN_MS"

/* The sum of the process's committed private regions. */
static ULONGLONG committed_private_memory(void) {
  ULONGLONG total = 0;
  MEMORY_BASIC_INFORMATION region;
  for (const char *address = NULL; VirtualQuery(address, &region, sizeof region) == sizeof region;
       address = (const char *)region.BaseAddress + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
  }
  return total;
}

static ULONGLONG parent_peak_working_set(void) {
  wchar_t digits[32];
  if (!GetEnvironmentVariableW(L"ZOBRIN_ONEFILE_PARENT", digits, 32)) return 0;
  HANDLE parent = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, wcstoul(digits, NULL, 10));
  if (!parent) return 0;
  PROCESS_MEMORY_COUNTERS counters = {.cb = sizeof counters};
  ULONGLONG peak = K32GetProcessMemoryInfo(parent, &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
  CloseHandle(parent);
  return peak;
}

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
  ULONGLONG private_commit = committed_private_memory();
  (void)argc, (void)argv, (void)module_path;
  struct bench_slots *slots = open_bench_slots();
  if (!slots) return 0;
  if (GetEnvironmentVariableW(PLAIN_VARIABLE, NULL, 0)) {
    slots->plain_private_commit = private_commit;
    slots->module_entry = entry;
    slots->module_return = bench_now();
    return 0;
  }
  if (GetEnvironmentVariableW(NESTED_VARIABLE, NULL, 0)) {
    slots->nested_entry = entry;
    return 0;
  }
  slots->module_entry = entry;
  slots->child_private_commit = private_commit;
  slots->parent_peak_working_set = parent_peak_working_set();
  if (!GetEnvironmentVariableW(SINGLE_VARIABLE, NULL, 0)) time_nested_child(slots);
  wchar_t run_ms[16];
  if (GetEnvironmentVariableW(RUN_MS_VARIABLE, run_ms, 16)) Sleep(wcstoul(run_ms, NULL, 10));
  slots->module_return = bench_now();
  return 0;
}

#ifdef BENCH_PROGRAM
int wmain(int argc, wchar_t **argv) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(NULL, path, MAX_PATH);
  return run_code(argc, argv, path);
}
#endif
