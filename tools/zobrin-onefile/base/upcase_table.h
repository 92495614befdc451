// The simple upper-case mapping of every UTF-16 unit, generated from Unicode's data by
// tools/make_upcase_table.py into upcase_table.cpp, so that it is the same on every machine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace onefile {

// `count` units from `first` on, `stride` apart (1, or 2 for alternating lower- and upper-case
// letters), each of which upcases to itself plus `delta`. Runs are sorted by `first` and cover
// disjoint ranges; a unit that no run covers upcases to itself.
struct UpcaseRun {
  char16_t first;
  std::uint16_t count;
  std::uint8_t stride;
  std::int32_t delta;
};

extern const UpcaseRun upcase_runs[];
extern const std::size_t upcase_run_count;

}  // namespace onefile
