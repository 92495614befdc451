/*
 * Reads the current system time as one 64-bit FILETIME number.
 */
#include "process/clock.h"

#include "platform/platform.h"

std::uint64_t current_file_time() {
  FILETIME now;
  win.GetSystemTimeAsFileTime(&now);
  return file_time_value(now);
}
