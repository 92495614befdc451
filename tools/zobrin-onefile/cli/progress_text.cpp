/*
 * Builds the progress and summary lines from plain numbers. Sizes go through unit_for and
 * number_in, and durations go through format_duration. ThroughputEstimate keeps an origin report
 * and the latest report, and derives the rate and the time left from them. Each formatted piece
 * comes from printed's fixed snprintf buffer.
 */
#include "cli/progress_text.h"

#include <cmath>
#include <cstdio>

namespace onefile::cli {
namespace {

// Width of the bar itself in characters: what leaves the longest line of a compression below a
// TiB and ten hours within progress_line_width.
constexpr std::size_t bar_width = 15;

constexpr long long seconds_per_minute = 60;
constexpr long long minutes_per_hour = 60;
// Below this many seconds a duration shows its tenths.
constexpr double tenths_below = 10;

struct SizeUnit {
  const char* name;
  double bytes;
};

// Ascending order matters because unit_for keeps the last unit not above the value: 3,300 bytes
// picks KiB, while 1,023 bytes stays in B.
constexpr SizeUnit size_units[] = {{"B", 1}, {"KiB", 1024.0}, {"MiB", 1024.0 * 1024}, {"GiB", 1024.0 * 1024 * 1024},
                                   {"TiB", 1024.0 * 1024 * 1024 * 1024}};

// The largest unit that keeps `bytes` at least 1 of it.
const SizeUnit& unit_for(std::uint64_t bytes) {
  const SizeUnit* unit = &size_units[0];
  for (const SizeUnit& candidate : size_units)
    if (static_cast<double>(bytes) >= candidate.bytes) unit = &candidate;
  return *unit;
}

template <typename... Values>
std::string printed(const char* format, Values... values) {
  char text[128];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// `bytes` counted in `unit`, without the unit's name.
std::string number_in(std::uint64_t bytes, const SizeUnit& unit) {
  // Plain bytes print as a whole number, and larger units get one decimal; for example, 3,300
  // bytes in KiB prints as 3.2.
  if (unit.bytes == 1) return std::to_string(bytes);
  return printed("%.1f", static_cast<double>(bytes) / unit.bytes);
}

}  // namespace

std::string format_size(std::uint64_t bytes) {
  const SizeUnit& unit = unit_for(bytes);
  return number_in(bytes, unit) + " " + unit.name;
}

std::string format_duration(double seconds) {
  if (!(seconds > 0)) seconds = 0;
  // Compares rounded tenths, so 9.96 s, which %.1f would print as 10.0 s, falls through to the
  // whole-second form and shows as 10 s.
  if (std::round(seconds * 10) < tenths_below * 10) return printed("%.1f s", seconds);
  const long long whole = std::llround(seconds);
  if (whole < seconds_per_minute) return printed("%lld s", whole);
  // For example, 3723 s is 62 minutes and 3 seconds, which splits again into 1:02:03.
  const long long minutes = whole / seconds_per_minute, rest = whole % seconds_per_minute;
  if (minutes < minutes_per_hour) return printed("%lld:%02lld", minutes, rest);
  return printed("%lld:%02lld:%02lld", minutes / minutes_per_hour, minutes % minutes_per_hour, rest);
}

void ThroughputEstimate::observe(double seconds, std::uint64_t consumed) {
  latest_seconds_ = seconds;
  latest_consumed_ = consumed;
  if (!origin_seconds_ && consumed > 0) {
    origin_seconds_ = seconds;
    origin_consumed_ = consumed;
  }
}

std::optional<double> ThroughputEstimate::bytes_per_second() const {
  if (!origin_seconds_ || latest_consumed_ <= origin_consumed_ || latest_seconds_ <= *origin_seconds_) return {};
  return static_cast<double>(latest_consumed_ - origin_consumed_) / (latest_seconds_ - *origin_seconds_);
}

std::optional<double> ThroughputEstimate::seconds_left(std::uint64_t total) const {
  const std::optional<double> rate = bytes_per_second();
  // Having a rate implies an origin exists. The consumed check also keeps total minus consumed
  // from wrapping below zero.
  if (!rate || latest_seconds_ - *origin_seconds_ < estimate_warm_up || latest_consumed_ >= total) return {};
  return static_cast<double>(total - latest_consumed_) / *rate;
}

std::string progress_line(const CompressionProgress& progress, std::optional<double> bytes_per_second,
                          std::optional<double> seconds_left) {
  // Clamped to the total so the bar and the percentage never pass 100 %. An empty stream counts as
  // done.
  const std::uint64_t consumed = progress.consumed < progress.total ? progress.consumed : progress.total;
  const double fraction =
      progress.total == 0 ? 1.0 : static_cast<double>(consumed) / static_cast<double>(progress.total);
  // Both the bar and the percentage truncate: 50 of 100 bytes fills 7 of the 15 cells, and 999 of
  // 1000 shows 99 %, so 100 % appears only when everything is consumed.
  const std::size_t filled = static_cast<std::size_t>(fraction * bar_width);
  // The consumed part takes the total's unit and has no unit name of its own, so 1 MiB done of 2
  // GiB shows as 0.0/2.0 GiB.
  std::string line = "[" + std::string(filled, '#') + std::string(bar_width - filled, '-') + "] " +
                     printed("%3d%%", static_cast<int>(fraction * 100)) + "  " +
                     number_in(consumed, unit_for(progress.total)) + "/" + format_size(progress.total) +
                     " -> " + format_size(progress.produced);
  if (bytes_per_second) line += "  " + format_size(static_cast<std::uint64_t>(*bytes_per_second)) + "/s";
  if (seconds_left) line += "  " + format_duration(*seconds_left) + " left";
  if (line.size() < progress_line_width) line.resize(progress_line_width, ' ');
  return line;
}

std::string summary_line(const std::string& verb, const std::string& output, std::uint64_t output_bytes,
                         std::uint64_t input_bytes, double seconds) {
  // A zero input would divide by zero, so it gets the wording without a percentage.
  const std::string against =
      input_bytes == 0 ? "from " + format_size(input_bytes)
                       : printed("%.1f %%", 100.0 * static_cast<double>(output_bytes) / static_cast<double>(input_bytes)) +
                             " of " + format_size(input_bytes);
  return "zobrin-onefile: " + verb + " " + output + ", " + format_size(output_bytes) + " (" + against +
         " of input) in " + format_duration(seconds);
}

}  // namespace onefile::cli
