/* The launcher's parent's unpack alone, in this process, with a chosen number of writers, and
   the removal of the tree it wrote with a chosen number of threads (both the launcher's own
   code, linked in through bench/launch/launcher_parts.cpp): what more writers and removal
   threads give on this machine, each timed inside the process without a process start, and the
   unpack's peak working set and processor time (all its threads, user and kernel; Wine's server
   works for it too, in a process of its own, which this does not count).

     launcher_unpack WRITERS THREADS      0 for either: the launcher's own choice here */
#include <stdlib.h>
#include "floor_files.h"

extern const unsigned char attached_data[];
extern const unsigned long long attached_data_length;

/* The processor time of this process's threads so far, user and kernel, in 100 ns units. */
static ULONGLONG processor_time(void) {
  FILETIME created, ended, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
  return ((ULONGLONG)kernel.dwHighDateTime << 32 | kernel.dwLowDateTime) +
         ((ULONGLONG)user.dwHighDateTime << 32 | user.dwLowDateTime);
}

int wmain(int argc, wchar_t **argv) {
  LONGLONG entry = bench_now();
  struct bench_slots *slots = open_bench_slots();
  if (!slots) fail("finding the driver's time slots");
  if (argc != 3) fail("being given WRITERS THREADS");
  /* A target that does not exist yet, as the launcher's default spec gives it. */
  wchar_t target[PATH_CAPACITY];
  DWORD temp_length = GetTempPathW(PATH_CAPACITY, target);
  swprintf(target + temp_length, PATH_CAPACITY - temp_length, L"unpack_%lu_%lld", GetCurrentProcessId(), entry);
  ULONGLONG processor_before = processor_time();
  slots->work_begin = bench_now();
  unpack_with_launcher(attached_data, attached_data_length, target, (unsigned)_wtoi(argv[1]));
  slots->work_end = bench_now();
  slots->unpack_processor_time = processor_time() - processor_before;
  slots->unpack_peak_working_set = own_peak_working_set();
  slots->floor_removal_begin = bench_now();
  remove_with_launcher_walk(target, (unsigned)_wtoi(argv[2]));
  slots->floor_removal_end = bench_now();
  return 0;
}
