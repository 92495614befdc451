/*
 * Times every report from construction into a ThroughputEstimate and redraws one line in place
 * with a carriage return; finish forces a last draw and ends the line.
 */
#include "cli/progress_bar.h"

#include "cli/printing.h"

namespace onefile::cli {
namespace {

// Often enough to look live, rarely enough to cost nothing.
constexpr std::chrono::milliseconds redraw_interval{100};

}  // namespace

ProgressBar::ProgressBar() : start_(std::chrono::steady_clock::now()), last_draw_(start_) {}

ProgressBar::~ProgressBar() {
  if (drawn_) print_to_stderr("\n");
}

void ProgressBar::update(const CompressionProgress& progress) {
  last_ = progress;
  const auto now = std::chrono::steady_clock::now();
  estimate_.observe(std::chrono::duration<double>(now - start_).count(), progress.consumed);
  // The first report always draws; later ones within the interval are only recorded, which is why
  // finish draws again.
  if (drawn_ && now - last_draw_ < redraw_interval) return;
  last_draw_ = now;
  draw();
}

void ProgressBar::finish() {
  draw();
  print_to_stderr("\n");
  drawn_ = false;
}

void ProgressBar::draw() {
  const std::string line =
      progress_line(last_, estimate_.bytes_per_second(), estimate_.seconds_left(last_.total));
  print_to_stderr("\r" + line);
  drawn_ = true;
}

}  // namespace onefile::cli
