// The settings of `zobrin-onefile build` that are checked before anything is packed.
#include <gtest/gtest.h>

#include "build/settings_checks.h"
#include "format/onefile_error.h"

namespace onefile {
namespace {

TEST(BuildSettings, VersionBecomesFourNumbersOrIsRefused) {
  EXPECT_EQ(version_numbers("1.0.2.0"), (std::array<std::uint16_t, 4>{1, 0, 2, 0}));
  EXPECT_EQ(version_numbers("65535.0.10.99"), (std::array<std::uint16_t, 4>{65535, 0, 10, 99}));
  for (const char* bad : {"", "1.0.2", "1.0.2.0.0", "1.0..0", "1.0.2.x", "1.0.2.65536", "1.0.2.-1", " 1.0.2.0",
                          "1.0.2.0."}) {
    EXPECT_THROW(version_numbers(bad), OnefileError) << bad;
  }
}

TEST(BuildSettings, PathSpecsTheLauncherCannotExpandAreRefused) {
  for (const char* good : {"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}", "{cache_dir}\\{Company}\\{PRODUCT}-{VERSION}",
                           "C:\\fixed\\place", "{HOME}\\{FILE_VERSION}{PRODUCT_VERSION}{TIME}{PROGRAM_BASE}"}) {
    EXPECT_NO_THROW(check_path_spec(good)) << good;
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
    try {
      check_path_spec(c.spec);
      ADD_FAILURE() << "accepted " << c.spec;
    } catch (const OnefileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace onefile
