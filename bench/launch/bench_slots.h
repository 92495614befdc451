/* Time readings that the programs of the launch benchmark leave for its driver: one block of
   shared memory, named by the driver in ZOBRIN_BENCH_SLOTS, which every process started below
   the driver inherits. All readings are QueryPerformanceCounter values; under Wine the counter
   is one clock for all processes, which the driver checks from the order of the readings. */
#ifndef BENCH_SLOTS_H
#define BENCH_SLOTS_H
#include <windows.h>

#define BENCH_SLOTS_VARIABLE L"ZOBRIN_BENCH_SLOTS"

struct bench_slots {
  LONGLONG module_entry;         /* the launcher's child entered run_code */
  LONGLONG nested_create;        /* the child is about to start the launcher once more */
  LONGLONG nested_entry;         /* that second child entered run_code */
  LONGLONG module_return;        /* the first child leaves run_code */
  LONGLONG floor_unpacked;       /* a floor program has written its last file */
  LONGLONG floor_removal_begin;  /* a floor starts the launcher's removal walk on one thread (the
                                    launcher's unpack alone: on the threads it was given)... */
  LONGLONG floor_removal_end;    /* ...and it has returned */
  LONGLONG parallel_removal_begin; /* the whole-frame floor starts the walk with the launcher's threads... */
  LONGLONG parallel_removal_end;   /* ...and it has returned */
  LONGLONG shell_removal_begin;  /* the whole-frame floor calls SHFileOperationW on a copy of its tree... */
  LONGLONG shell_removal_end;    /* ...and it has returned */
  LONGLONG bare_entry;           /* the whole-frame floor, started to do nothing, reached wmain */
  LONGLONG work_begin;           /* the streaming floor's decoding or writing alone, or the launcher's
                                    unpack alone (launcher_unpack.c), begins... */
  LONGLONG work_end;             /* ...and ends */
  /* Memory, in bytes */
  ULONGLONG parent_peak_working_set;  /* the launcher's parent, read by its child at run_code */
  ULONGLONG floor_peak_working_set;   /* the streaming floor, read by itself after its last file */
  ULONGLONG unpack_peak_working_set;  /* launcher_unpack.c, read by itself after its unpack */
  ULONGLONG unpack_processor_time;    /* ...and the processor time its threads took for it, in 100 ns */
  ULONGLONG child_private_commit;     /* committed private memory at run_code's entry: the child */
  ULONGLONG plain_private_commit;     /* ...and the plain host loading the same main module */
};

static inline LONGLONG bench_now(void) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

/* The driver's block, or NULL when the program was not started by the driver. */
static inline struct bench_slots *open_bench_slots(void) {
  wchar_t name[128];
  DWORD length = GetEnvironmentVariableW(BENCH_SLOTS_VARIABLE, name, 128);
  if (length == 0 || length >= 128) return NULL;
  HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, name);
  if (!mapping) return NULL;
  return MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(struct bench_slots));
}
#endif
