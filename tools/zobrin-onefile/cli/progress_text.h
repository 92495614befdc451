// The text of the progress line and of the summary line, and the estimate of the time left:
// pure functions of what the compressor reported and of times given in seconds, so that tables
// test them. cli/progress_bar.h reads the clock and draws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files/attached_data_writer.h"

namespace onefile::cli {

// `bytes` in the largest binary unit that keeps the number at least 1: "512 B", "3.2 KiB",
// "74.8 MiB", "1.5 GiB" (bytes as a whole number, larger units with one decimal).
std::string format_size(std::uint64_t bytes);

// A duration in seconds as people read it: "4.2 s" under 10 s, "42 s" under a minute, then
// "1:59" (minutes and seconds) and "1:02:03" (hours too). Negative durations show as "0.0 s".
std::string format_duration(double seconds);

// The compressor's rate of consumption and the time left at that rate, from reports of what it
// has consumed so far.
//
// zstd consumes nothing until a worker has a whole job (16 MiB of the entry stream, or all of a
// smaller one), and then reports what each worker has compressed in steps of 512 KiB; at the
// slowest levels a step takes a worker about a second. So the rate is measured from the first
// report in which the compressor had consumed anything (the time spent reading the first job
// and starting the workers would otherwise count as compression), and the time left is only
// estimated once that measurement spans estimate_warm_up: by then every worker has reported
// several steps, and the estimate no longer swings with each one.
class ThroughputEstimate {
 public:
  // How long the compressor must have been measured before its time left is estimated.
  static constexpr double estimate_warm_up = 3.0;

  // Takes a report: `consumed` bytes compressed at `seconds` (from any fixed origin, never
  // going back).
  void observe(double seconds, std::uint64_t consumed);

  // Bytes per second consumed since the first report with anything consumed; empty until a
  // later report shows more consumed.
  std::optional<double> bytes_per_second() const;

  // Seconds until `total` bytes are consumed at that rate; empty before estimate_warm_up has
  // passed since the first report with anything consumed, and once everything is consumed.
  std::optional<double> seconds_left(std::uint64_t total) const;

 private:
  std::optional<double> origin_seconds_;
  std::uint64_t origin_consumed_ = 0;
  double latest_seconds_ = 0;
  std::uint64_t latest_consumed_ = 0;
};

// Width of the progress line: it stays within an 80-column terminal, and a shorter line is
// padded to it so that drawing it over a longer one leaves nothing behind.
inline constexpr std::size_t progress_line_width = 79;

// The progress line for `progress`: a bar and the percentage of the entry stream consumed, the
// consumed and total lengths, what the compressor produced, then the rate and the time left
// when known. Padded with spaces to progress_line_width.
//   "[######---------]  40%  29.9/74.8 MiB -> 7.6 MiB  2.3 MiB/s  20 s left"
std::string progress_line(const CompressionProgress& progress, std::optional<double> bytes_per_second,
                          std::optional<double> seconds_left);

// The line that ends a build or pack: what was written, its size, that size against the input
// (the application's files), and how long the command took.
//   "zobrin-onefile: built app.exe, 18.7 MiB (24.0 % of 74.8 MiB of input) in 1:59"
// `verb` is "built" or "packed"; `output` is the output's path as it should be shown. An empty
// input shows no percentage: "(from 0 B of input)".
std::string summary_line(const std::string& verb, const std::string& output, std::uint64_t output_bytes,
                         std::uint64_t input_bytes, double seconds);

}  // namespace onefile::cli
