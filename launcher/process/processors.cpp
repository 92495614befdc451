/*
 * Counts the set bits of the process's affinity mask.
 */
#include "process/processors.h"

#include "platform/platform.h"

std::size_t usable_processor_count() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (!win.GetProcessAffinityMask(win.GetCurrentProcess(), &process_mask, &system_mask)) return 1;
  std::size_t processors = 0;
  // Each step clears the lowest set bit, so a mask of 0b1011 counts three.
  for (; process_mask != 0; process_mask &= process_mask - 1) ++processors;
  return processors;
}
