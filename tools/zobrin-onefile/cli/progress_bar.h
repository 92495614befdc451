// The progress bar of build and pack on a terminal: the compressor's own progress (what it has
// consumed of the entry stream and produced), its rate and the time left, redrawn in place on
// one line. The text comes from cli/progress_text.h; this class reads the clock and draws.
#pragma once

#include <chrono>

#include "cli/progress_text.h"
#include "files/attached_data_writer.h"

namespace onefile::cli {

class ProgressBar {
 public:
  // Draws on standard error, which should be a terminal: the bar redraws its line in place.
  ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  // Ends the line if anything was drawn, so that a following message starts on a line of its own.
  ~ProgressBar();

  // Takes the compressor's report; redraws at most every redraw_interval.
  void update(const CompressionProgress& progress);

  // Shows the last report and ends the line.
  void finish();

 private:
  void draw();

  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
  CompressionProgress last_{};
  ThroughputEstimate estimate_;
  bool drawn_ = false;
};

}  // namespace onefile::cli
