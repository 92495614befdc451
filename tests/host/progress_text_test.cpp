// The progress line, the summary line and the time-left estimate, as pure functions of what the
// compressor reported and of given times.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "cli/progress_text.h"

namespace onefile::cli {
namespace {

using ::testing::StartsWith;

constexpr std::uint64_t mib = 1 << 20;

TEST(ProgressText, Sizes) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {mib - 1, "1024.0 KiB"},  // one decimal of KiB rounds up, still below a MiB
      {mib, "1.0 MiB"},
      {78'000'000, "74.4 MiB"},
      {3ull << 30, "3.0 GiB"},
      {5ull << 40, "5.0 TiB"},
      {UINT64_MAX, "16777216.0 TiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

TEST(ProgressText, Durations) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {-3, "0.0 s"},     {0, "0.0 s"},    {0.44, "0.4 s"},     {9.94, "9.9 s"},      {9.96, "10 s"},
      {42.4, "42 s"},    {59.4, "59 s"},  {59.6, "1:00"},      {119.2, "1:59"},      {3599.4, "59:59"},
      {3600, "1:00:00"}, {3723, "1:02:03"}, {36000, "10:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_duration(c.seconds), c.text) << c.seconds;
}

TEST(ProgressText, ProgressLines) {
  const struct {
    CompressionProgress progress;
    std::optional<double> rate;
    std::optional<double> left;
    const char* text;
  } cases[] = {
      // Reading done, nothing compressed yet: the bar stands at the start.
      {{80 * mib, 0, 0, 80 * mib}, {}, {}, "[---------------]   0%  0.0/80.0 MiB -> 0 B"},
      {{80 * mib, 32 * mib, 7 * mib + mib / 2, 80 * mib},
       2.5 * mib,
       {},
       "[######---------]  40%  32.0/80.0 MiB -> 7.5 MiB  2.5 MiB/s"},
      {{80 * mib, 40 * mib, 9 * mib, 80 * mib},
       2.0 * mib,
       20.0,
       "[#######--------]  50%  40.0/80.0 MiB -> 9.0 MiB  2.0 MiB/s  20 s left"},
      {{80 * mib, 80 * mib, 18 * mib, 80 * mib}, 1.5 * mib, {}, "[###############] 100%  80.0/80.0 MiB -> 18.0 MiB  1.5 MiB/s"},
      // Small streams count in their own unit; an empty one is complete.
      {{700, 700, 90, 700}, {}, {}, "[###############] 100%  700/700 B -> 90 B"},
      {{0, 0, 0, 0}, {}, {}, "[###############] 100%  0/0 B -> 0 B"},
  };
  for (const auto& c : cases) {
    const std::string line = progress_line(c.progress, c.rate, c.left);
    EXPECT_EQ(line.size(), progress_line_width) << c.text;
    EXPECT_THAT(line, StartsWith(c.text));
    EXPECT_EQ(line.find_last_not_of(' ') + 1, std::string(c.text).size()) << line;
  }
}

TEST(ProgressText, TheLongestProgressLineFitsItsWidth) {
  const std::string line = progress_line({999 * mib, 998 * mib, 999 * mib, 999 * mib}, 999.9 * mib, 35999);
  EXPECT_EQ(line, "[##############-]  99%  998.0/999.0 MiB -> 999.0 MiB  999.9 MiB/s  9:59:59 left");
  EXPECT_EQ(line.size(), progress_line_width) << "beyond 80 columns a terminal wraps the redrawn line";
}

TEST(ProgressText, SummaryLines) {
  const struct {
    const char* verb;
    std::uint64_t output_bytes;
    std::uint64_t input_bytes;
    double seconds;
    const char* text;
  } cases[] = {
      {"built", 18'735'104, 78'000'000, 119.8,
       "zobrin-onefile: built out/app.exe, 17.9 MiB (24.0 % of 74.4 MiB of input) in 2:00"},
      {"packed", 1 * mib, 4 * mib, 0.31, "zobrin-onefile: packed out/app.exe, 1.0 MiB (25.0 % of 4.0 MiB of input) in 0.3 s"},
      // A launcher is larger than a tiny application: the ratio says so.
      {"built", 282'700, 2, 0.05, "zobrin-onefile: built out/app.exe, 276.1 KiB (14135000.0 % of 2 B of input) in 0.1 s"},
      {"built", 282'700, 0, 0.05, "zobrin-onefile: built out/app.exe, 276.1 KiB (from 0 B of input) in 0.1 s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(summary_line(c.verb, "out/app.exe", c.output_bytes, c.input_bytes, c.seconds), c.text);
}

// A sequence of reports, each (seconds, consumed), and what the estimate says after each.
struct Report {
  double seconds;
  std::uint64_t consumed;
  std::optional<double> rate;
  std::optional<double> left;
};

void expect_estimates(std::uint64_t total, std::initializer_list<Report> reports) {
  ThroughputEstimate estimate;
  for (const Report& report : reports) {
    estimate.observe(report.seconds, report.consumed);
    const std::string at = "at " + std::to_string(report.seconds) + " s, " + std::to_string(report.consumed);
    if (report.rate) {
      ASSERT_TRUE(estimate.bytes_per_second()) << at;
      EXPECT_DOUBLE_EQ(*estimate.bytes_per_second(), *report.rate) << at;
    } else {
      EXPECT_FALSE(estimate.bytes_per_second()) << at;
    }
    if (report.left) {
      ASSERT_TRUE(estimate.seconds_left(total)) << at;
      EXPECT_DOUBLE_EQ(*estimate.seconds_left(total), *report.left) << at;
    } else {
      EXPECT_FALSE(estimate.seconds_left(total)) << at;
    }
  }
}

TEST(ThroughputEstimate, MeasuresFromTheFirstConsumptionAndWaitsOutTheWarmUp) {
  // Reading the first job takes 2 s with nothing consumed; that time is not compression.
  expect_estimates(20 * mib, {
                                 {0.5, 0, {}, {}},
                                 {2.0, 0, {}, {}},
                                 {2.5, 1 * mib, {}, {}},                  // the origin
                                 {3.5, 2 * mib, 1.0 * mib, {}},           // a rate, no estimate yet
                                 {5.0, 4 * mib, 1.2 * mib, {}},           // 2.5 s measured
                                 {5.5, 4 * mib, 1.0 * mib, 16.0},         // 3 s: 16 MiB left at 1 MiB/s
                                 {10.5, 14 * mib, 1.625 * mib, 6 * mib / (1.625 * mib)},
                                 {12.0, 20 * mib, 19.0 / 9.5 * mib, {}},  // everything consumed
                             });
}

TEST(ThroughputEstimate, StandingStillAfterTheOriginGivesNoRate) {
  expect_estimates(8 * mib, {
                                {1.0, 2 * mib, {}, {}},
                                {9.0, 2 * mib, {}, {}},  // a long job step: no rate of zero, no division
                                {10.0, 3 * mib, 1.0 / 9.0 * mib, 5.0 * 9.0},
                            });
}

}  // namespace
}  // namespace onefile::cli
