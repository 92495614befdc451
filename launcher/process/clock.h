// The system clock as the launcher reads it: FILETIME values, 100 ns units since 1601 (UTC).
#pragma once

#include <windows.h>

#include <cstdint>

// `time` as one number.
constexpr std::uint64_t file_time_value(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The current system time.
std::uint64_t current_file_time();
