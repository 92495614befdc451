// A one-line progress bar for a terminal: bytes done of total, percentage and rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace onefile::cli {

class ProgressBar {
 public:
  // Draws on `terminal`, which should be a terminal: the bar redraws its line in place.
  explicit ProgressBar(std::FILE* terminal);
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  // Ends the line if anything was drawn, so that a following message starts on a line of its own.
  ~ProgressBar();

  // Shows `done` of `total` bytes; redraws at most every redraw_interval.
  void update(std::uint64_t done, std::uint64_t total);

  // Shows the final state and ends the line.
  void finish();

 private:
  void draw(std::uint64_t done, std::uint64_t total);

  std::FILE* terminal_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
  std::uint64_t last_done_ = 0;
  std::uint64_t last_total_ = 0;
  bool drawn_ = false;
};

}  // namespace onefile::cli
