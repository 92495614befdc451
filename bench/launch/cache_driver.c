/* Driver of the cache benchmark (bench/cache_bench.sh): runs a cached launcher warm and cold,
   the default-mode launcher of the same application and a plain program that loads the same
   main module from an ordinary directory, in turn, and prints every run, medians and ratios.
   Also runs the plain host listing the application's directories before it loads the main
   module, the floor of the full check, and times the two ways of checking a cache: one listing
   per directory against one attribute query per file.

     cache_driver CACHED.exe DEFAULT.exe PLAIN_HOST.exe APP_DIR CACHE_PARENT CACHED_AT_DEFAULT.exe RUNS
                  GOAL [BASELINE.exe]

   CACHE_PARENT is the cached launcher's cache parent (its spec without the content id); a cold
   run starts after it was removed, untimed, and is followed, after a pause, by the first warm
   start after it. CACHED_AT_DEFAULT.exe is a cached launcher of the same application with the
   default cache parent, run warm only. GOAL is the highest ratio of the warm start to the plain
   host that the benchmark aims at. BASELINE.exe, when given, is the cached launcher written
   from another template (bench/cache_bench.sh's PREVIOUS_TEMPLATE) with a cache parent of its
   own, run warm and set against the cached launcher's warm start.
   Time readings come from the main module
   (bench_main.c, with ZOBRIN_BENCH_SINGLE set) through the shared slots. */
#include "bench_driver.h"
#include "directory_listing.h"
#include <shellapi.h>
#include <winternl.h>

/* ntdll's calls of the launcher's privacy check (launcher/files/directory_security.cpp). */
NTSTATUS NTAPI NtOpenProcessToken(HANDLE process, ACCESS_MASK access, PHANDLE token);
NTSTATUS NTAPI NtQueryInformationToken(HANDLE token, TOKEN_INFORMATION_CLASS information_class, PVOID information,
                                       ULONG length, PULONG returned);
NTSTATUS NTAPI NtQuerySecurityObject(HANDLE object, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor,
                                     ULONG length, PULONG needed);

/* run_process, with the main module's readings checked to lie in order between the driver's. */
static struct process_run run_timed(const wchar_t *executable, const wchar_t *arguments) {
  struct process_run run = run_process(executable, arguments);
  LONGLONG order[] = {run.created, slots->module_entry, slots->module_return, run.ended};
  check_order(order, 4);
  return run;
}

enum { MAX_FILES = 32768 };

static const wchar_t *cached, *unpacking, *plain_host, *app_dir, *cache_parent, *cached_at_default, *baseline;
static double goal;
static struct series warm_start, warm_exit, cold_start, first_warm_start, default_start, plain_start, plain_exit;
static struct series listing_start;
static struct series default_parent_start, baseline_start;
static struct series check_by_directory, check_by_file, privacy_calls;

/* Rounds of the privacy check's calls per counted run: one round takes well under a millisecond. */
enum { PRIVACY_ROUNDS = 200 };

/* Runs `executable` with `arguments` in round `index` (not counted when negative), keeps its
   time from creation to run_code in `starts` and, given `exits`, from run_code's return to its
   end, and prints them. */
static void run_counted(const wchar_t *executable, const wchar_t *arguments, int index, const char *label,
                        struct series *starts, struct series *exits) {
  struct process_run run = run_timed(executable, arguments);
  if (index < 0) return;
  starts->values[index] = ms(slots->module_entry - run.created);
  if (exits == NULL) {
    printf("%4d %-24s %8.1f ms to run_code\n", index + 1, label, starts->values[index]);
    return;
  }
  exits->values[index] = ms(run.ended - slots->module_return);
  printf("%4d %-24s %8.1f ms to run_code, exit %.1f ms\n", index + 1, label, starts->values[index],
         exits->values[index]);
}

static void run_warm(int index) { run_counted(cached, L"", index, "cached launcher, warm", &warm_start, &warm_exit); }

/* The cached launcher with the default parent, {CACHE_DIR}\{COMPANY}\{PRODUCT}\{VERSION}: its
   expansion asks the shell for the local application-data folder. */
static void run_warm_at_default(int index) {
  run_counted(cached_at_default, L"", index, "cached, default parent", &default_parent_start, NULL);
}

static void run_warm_baseline(int index) {
  if (baseline) run_counted(baseline, L"", index, "baseline launcher, warm", &baseline_start, NULL);
}

/* Removes the cache parent with everything in it, untimed, so that the next start is cold. */
static void remove_caches(void) {
  static wchar_t from[MAX_PATH + 2];
  swprintf(from, MAX_PATH, L"%ls", cache_parent);
  from[wcslen(from) + 1] = L'\0';
  SHFILEOPSTRUCTW operation = {.wFunc = FO_DELETE, .pFrom = from, .fFlags = 0x414};
  SHFileOperationW(&operation);
  if (GetFileAttributesW(cache_parent) != INVALID_FILE_ATTRIBUTES) {
    fprintf(stderr, "cache_driver: cannot remove %ls\n", cache_parent);
    exit(1);
  }
}

/* A pause long enough for every directory time that the cold start wrote to be settled
   (launcher/cache/cache_times.h), as the user's second start finds them. */
enum { SETTLE_PAUSE_MS = 300 };

static void run_cold(int index) {
  remove_caches();
  run_counted(cached, L"", index, "cached launcher, cold", &cold_start, NULL);
  Sleep(SETTLE_PAUSE_MS);
  run_counted(cached, L"", index, "first warm after cold", &first_warm_start, NULL);
}

static void run_default(int index) { run_counted(unpacking, L"", index, "default launcher", &default_start, NULL); }

static void run_plain(int index) {
  wchar_t arguments[1024];
  swprintf(arguments, 1024, L" \"%ls\"", app_dir);
  run_counted(plain_host, arguments, index, "plain host", &plain_start, &plain_exit);
}

/* The plain host listing the application's directories before it loads the main module: what
   the cache check's listing costs at least. */
static void run_plain_listing(int index) {
  wchar_t arguments[1024];
  swprintf(arguments, 1024, L" \"%ls\" --list", app_dir);
  run_counted(plain_host, arguments, index, "plain host, listing", &listing_start, NULL);
}

/* The files below the cache, as full paths, for the per-file check. */
static wchar_t *files[MAX_FILES];
static int file_count;

/* Keeps a file's path for the per-file check. */
static void collect_file(const wchar_t *path, void *unused) {
  (void)unused;
  if (file_count < MAX_FILES) files[file_count++] = _wcsdup(path);
}

/* The cache directory: the one directory in the cache parent (beside the cache's index). */
static void find_cache(wchar_t *cache) {
  wchar_t pattern[MAX_PATH];
  swprintf(pattern, MAX_PATH, L"%ls\\*", cache_parent);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  cache[0] = L'\0';
  if (search == INVALID_HANDLE_VALUE) return;
  do
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && wcscmp(found.cFileName, L".") &&
        wcscmp(found.cFileName, L".."))
      swprintf(cache, MAX_PATH, L"%ls\\%ls", cache_parent, found.cFileName);
  while (FindNextFileW(search, &found));
  FindClose(search);
}

static void run_check(int index) {
  wchar_t cache[MAX_PATH];
  find_cache(cache);
  if (file_count == 0) list_tree(cache, collect_file, NULL);
  LONGLONG begin = bench_now();
  int seen = list_tree(cache, NULL, NULL);
  LONGLONG middle = bench_now();
  int present = 0;
  for (int i = 0; i < file_count; i++) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    present += GetFileAttributesExW(files[i], GetFileExInfoStandard, &data) != 0;
  }
  LONGLONG end = bench_now();
  if (seen != file_count || present != file_count) {
    fprintf(stderr, "cache_driver: the cache changed while it was checked\n");
    exit(1);
  }
  if (index < 0) return;
  check_by_directory.values[index] = ms(middle - begin);
  check_by_file.values[index] = ms(end - middle);
  printf("%4d %-24s %8.2f ms listing each directory, %.2f ms asking for each of %d files\n", index + 1,
         "cache check", check_by_directory.values[index], check_by_file.values[index], file_count);
}

/* The system calls that the privacy check adds to a warm start, made as the launcher makes them,
   in the driver's own process: the token's user; the cache's owner and access list through a
   handle held as the launcher holds it; the parent's, opened for that and closed. Timed over
   PRIVACY_ROUNDS rounds, so that one round's cost stands clear of a start's noise. */
static void run_privacy_calls(int index) {
  wchar_t cache[MAX_PATH];
  find_cache(cache);
  HANDLE held = CreateFileW(cache, FILE_LIST_DIRECTORY | FILE_WRITE_ATTRIBUTES | READ_CONTROL,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
  static unsigned char buffer[1024] __attribute__((aligned(8)));
  ULONG length = 0;
  int read = 0;
  LONGLONG begin = bench_now();
  for (int i = 0; i < PRIVACY_ROUNDS; i++) {
    HANDLE token = NULL;
    read += NtOpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) >= 0;
    read += NtQueryInformationToken(token, TokenUser, buffer, sizeof buffer, &length) >= 0;
    CloseHandle(token);
    read += NtQuerySecurityObject(held, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, buffer, sizeof buffer,
                                  &length) >= 0;
    HANDLE parent = CreateFileW(cache_parent, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    read += NtQuerySecurityObject(parent, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, buffer, sizeof buffer,
                                  &length) >= 0;
    CloseHandle(parent);
  }
  LONGLONG end = bench_now();
  CloseHandle(held);
  if (read != 4 * PRIVACY_ROUNDS) {
    fprintf(stderr, "cache_driver: the privacy check's calls failed\n");
    exit(1);
  }
  if (index < 0) return;
  privacy_calls.values[index] = ms(end - begin) / PRIVACY_ROUNDS;
  printf("%4d %-24s %8.3f ms a start\n", index + 1, "privacy check's calls", privacy_calls.values[index]);
}

static void (*const programs[])(int) = {run_warm, run_plain, run_plain_listing, run_warm_at_default,
                                        run_cold, run_default, run_check, run_warm_baseline, run_privacy_calls};
enum { PROGRAM_COUNT = sizeof programs / sizeof *programs };

int wmain(int argc, wchar_t **argv) {
  runs = argc == 9 || argc == 10 ? _wtoi(argv[7]) : 0;
  goal = argc >= 9 ? _wtof(argv[8]) : 0;
  if (runs < 1 || runs > MAX_RUNS || goal <= 0) {
    fprintf(stderr, "usage: cache_driver CACHED.exe DEFAULT.exe PLAIN_HOST.exe APP_DIR CACHE_PARENT"
            " CACHED_AT_DEFAULT.exe RUNS GOAL [BASELINE.exe] (RUNS 1 to %d)\n",
            MAX_RUNS);
    return 2;
  }
  cached = argv[1], unpacking = argv[2], plain_host = argv[3], app_dir = argv[4], cache_parent = argv[5];
  cached_at_default = argv[6];
  baseline = argc == 10 ? argv[9] : NULL;

  open_driver_slots(L"zobrin_cache_bench");
  SetEnvironmentVariableW(L"ZOBRIN_BENCH_SINGLE", L"1");

  /* Round 0 warms the page cache and Wine's loaded libraries and is not counted; it starts with
     the warm program, whose first run makes the cache. Each round starts with the next
     program, so that none always runs right after the same one. */
  for (int round = 0; round <= runs; round++)
    for (int turn = 0; turn < PROGRAM_COUNT; turn++) programs[(round + turn) % PROGRAM_COUNT](round - 1);

  double warm = median(&warm_start), plain = median(&plain_start), listing = median(&listing_start);
  double cold = median(&cold_start), unpacked = median(&default_start);
  double exit_cached = median(&warm_exit), exit_plain = median(&plain_exit);
  double by_directory = median(&check_by_directory), by_file = median(&check_by_file);
  printf("\nmedians of %d runs each:\n", runs);
  printf("  warm start (creation to run_code): cached launcher %.1f ms, plain host %.1f ms, ratio %.3f"
         " (goal <= %.2f)\n", warm, plain, warm / plain, goal);
  printf("  the full check's floor: plain host listing the application's directories first %.1f ms, ratio %.3f"
         " to the plain host; the cached launcher's warm start to it %.3f\n", listing, listing / plain,
         warm / listing);
  double at_default = median(&default_parent_start);
  printf("  warm start with the default parent {CACHE_DIR}\\...: %.1f ms, ratio %.3f to the plain host\n", at_default,
         at_default / plain);
  printf("  cold start (creation to run_code): cached launcher %.1f ms, default launcher %.1f ms, ratio %.3f"
         " (goal <= 1.05 for the reference shape)\n", cold, unpacked, cold / unpacked);
  double first_warm = median(&first_warm_start);
  printf("  the first warm start after a cold one, %d ms later: %.1f ms, ratio %.3f to the plain host\n",
         SETTLE_PAUSE_MS, first_warm, first_warm / plain);
  printf("  exit (run_code's return to the process's end): cached launcher %.1f ms, plain host %.1f ms,"
         " ratio %.3f\n", exit_cached, exit_plain, exit_cached / exit_plain);
  printf("  checking the cache's %d files: one listing per directory %.2f ms, one query per file %.2f ms,"
         " ratio %.3f\n", file_count, by_directory, by_file, by_directory / by_file);
  if (baseline)
    printf("  warm start against the baseline template's cached launcher: %.1f ms, baseline %.1f ms, ratio %.3f\n",
           warm, median(&baseline_start), warm / median(&baseline_start));
  printf("  the privacy check's system calls: %.3f ms a start, %.2f %% of the warm start (goal <= 2 %%)\n",
         median(&privacy_calls), 100 * median(&privacy_calls) / warm);
  printf("one counter for all processes: %s\n",
         readings_out_of_order ? "NO, readings out of order" : "yes, every reading in order");
  return 0;
}
