// The settings of `zobrin-onefile build` that are checked before anything is packed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/onefile_error.h"
#include "build/settings_checks.h"

namespace onefile {
namespace {

using ::testing::HasSubstr;

TEST(BuildSettings, VersionBecomesFourNumbersOrIsRefused) {
  EXPECT_EQ(version_numbers("1.0.2.0"), (std::array<std::uint16_t, 4>{1, 0, 2, 0}));
  EXPECT_EQ(version_numbers("65535.0.10.99"), (std::array<std::uint16_t, 4>{65535, 0, 10, 99}));
  for (const char* bad : {"", "1.0.2", "1.0.2.0.0", "1.0..0", "1.0.2.x", "1.0.2.65536", "1.0.2.-1", " 1.0.2.0",
                          "1.0.2.0."}) {
    EXPECT_THROW(version_numbers(bad), OnefileError) << bad;
  }
}

// The reason `check` (check_path_spec, or check_cache_path_spec) gives for `spec`, or nothing
// when it accepts the spec.
std::optional<std::string> path_spec_refusal(const std::string& spec,
                                             void (*check)(const std::string&) = check_path_spec) {
  try {
    check(spec);
    return std::nullopt;
  } catch (const OnefileError& error) {
    return std::string(error.what());
  }
}

TEST(BuildSettings, PathSpecsTheLauncherCannotExpandAreRefused) {
  for (const char* good : {"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}",
                           "{cache_dir}\\{Company}\\{PRODUCT}-{VERSION}-{pid}",
                           "{HOME}\\{FILE_VERSION}{PRODUCT_VERSION}{TIME}{PROGRAM_BASE}_{RANDOM}"}) {
    EXPECT_EQ(path_spec_refusal(good), std::nullopt) << good;
  }
  const struct {
    const char* spec;
    const char* reason;
  } bad[] = {
      {"", "is empty"},
      {"{TEMP}\\{NOSUCH}", "names no keyword in {NOSUCH}"},
      {"{TEMP }", "names no keyword in {TEMP }"},
      {"{}", "names no keyword in {}"},
      {"a}b", "closes a group it never opened"},
      {"{X{PID}", "opens a group inside another"},
      {"{TEMP}\\{PID", "leaves a group open"},
  };
  for (const auto& c : bad) {
    const std::optional<std::string> refusal = path_spec_refusal(c.spec);
    ASSERT_TRUE(refusal.has_value()) << "accepted " << c.spec;
    EXPECT_THAT(*refusal, HasSubstr(c.reason));
  }
}

// A cache's parent is fixed: the last-level rule of the default mode does not apply, but a
// value that changes from start to start would make every start unpack anew.
TEST(BuildSettings, ACacheParentIsFixedAndExpandable) {
  for (const char* good : {"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}", "{TEMP}", "{PROGRAM_DIR}\\cache", "C:\\fixed",
                           "{home}\\{Company}\\{FILE_VERSION}"})
    EXPECT_EQ(path_spec_refusal(good, check_cache_path_spec), std::nullopt) << good;
  const struct {
    const char* spec;
    const char* reason;
  } bad[] = {
      {"{TEMP}\\{PID}", "names {PID}: with --cache"},
      {"{TEMP}\\x_{random}", "names {random}: with --cache"},
      {"{TIME_US}\\{TEMP}", "names {TIME_US}: with --cache"},
      {"{CACHE_DIR}\\{TIME}", "names {TIME}: with --cache"},
      {"", "is empty"},
      {"{CACHE_DIR}\\{NOSUCH}", "names no keyword in {NOSUCH}"},
      {"{CACHE_DIR", "leaves a group open"},
  };
  for (const auto& c : bad) {
    const std::optional<std::string> refusal = path_spec_refusal(c.spec, check_cache_path_spec);
    ASSERT_TRUE(refusal.has_value()) << "accepted " << c.spec;
    EXPECT_THAT(*refusal, HasSubstr(c.reason));
  }
}

// A run removes its target directory at the end, so two runs must never share one: the last
// level (path_spec_grammar.h, table-tested with the grammar) must hold a per-run value.
TEST(BuildSettings, PathSpecsWhoseLastLevelIsSharedBetweenRunsAreRefused) {
  const struct {
    const char* spec;
    const char* last_level;  // as the refusal shows it; nullptr: accepted
  } cases[] = {
      {"{TEMP}\\onefile_{PID}", nullptr},
      {"{TEMP}\\Run_{Pid}\\", nullptr},
      {"{TEMP}", "'{TEMP}'"},
      {"{TEMP}\\", "'{TEMP}\\'"},
      {"{PID}\\cache", "'cache'"},
      {"{TEMP}\\{PID}_{PRODUCT}", "'{PRODUCT}'"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> refusal = path_spec_refusal(c.spec);
    if (c.last_level == nullptr) {
      EXPECT_EQ(refusal, std::nullopt) << c.spec;
      continue;
    }
    ASSERT_TRUE(refusal.has_value()) << "accepted " << c.spec;
    EXPECT_THAT(*refusal, HasSubstr(std::string("names none of {PID}, {TIME_US}, {RANDOM} in its last level (") +
                                    c.last_level + "): that directory would be shared between runs"));
  }
}

TEST(BuildSettings, TextsWithControlCharactersOrBadUtf8AreFound) {
  for (const char* good : {"Zobrin", "", "Zöbrin \"quoted\" \\ {PID}", "\xF0\x9F\x98\x80"})
    EXPECT_EQ(setting_text_fault(good), std::nullopt) << good;
  const struct {
    std::string text;
    const char* fault;
  } bad[] = {
      {"two\nlines", "holds a control character (\\x0A)"},
      {"carriage\rreturn", "holds a control character (\\x0D)"},
      {"tab\there", "holds a control character (\\x09)"},
      {std::string("nul\0inside", 10), "holds a control character (\\x00)"},
      {"delete\x7F", "holds a control character (\\x7F)"},
      {"caf\xE9", "is not valid UTF-8"},
  };
  for (const auto& c : bad) {
    const std::optional<std::string> fault = setting_text_fault(c.text);
    ASSERT_TRUE(fault.has_value()) << c.text;
    EXPECT_THAT(*fault, HasSubstr(c.fault));
  }
}

}  // namespace
}  // namespace onefile
