#include "cli/progress_bar.h"

#include <string>

namespace onefile::cli {
namespace {

// Often enough to look live, rarely enough to cost nothing.
constexpr std::chrono::milliseconds redraw_interval{100};

// Width of the bar itself in characters; the whole line stays within 80 columns.
constexpr int bar_width = 30;

constexpr double bytes_per_mebibyte = 1024.0 * 1024.0;

}  // namespace

ProgressBar::ProgressBar(std::FILE* terminal)
    : terminal_(terminal), start_(std::chrono::steady_clock::now()), last_draw_(start_) {}

ProgressBar::~ProgressBar() {
  if (drawn_) std::fputc('\n', terminal_);
}

void ProgressBar::update(std::uint64_t done, std::uint64_t total) {
  last_done_ = done;
  last_total_ = total;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_draw_ < redraw_interval) return;
  last_draw_ = now;
  draw(done, total);
}

void ProgressBar::finish() {
  draw(last_done_, last_total_);
  std::fputc('\n', terminal_);
  drawn_ = false;
}

void ProgressBar::draw(std::uint64_t done, std::uint64_t total) {
  const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  const int filled = static_cast<int>(fraction * bar_width);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / bytes_per_mebibyte / seconds : 0.0;
  // The trailing spaces wipe what a longer previous line left behind.
  std::fprintf(terminal_, "\r[%s%s] %3d%%  %.1f of %.1f MiB  %.1f MiB/s   ", std::string(filled, '#').c_str(),
               std::string(bar_width - filled, '-').c_str(), static_cast<int>(fraction * 100),
               static_cast<double>(done) / bytes_per_mebibyte,
               static_cast<double>(total) / bytes_per_mebibyte, rate);
  std::fflush(terminal_);
  drawn_ = true;
}

}  // namespace onefile::cli
