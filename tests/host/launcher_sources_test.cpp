// The texts that `zobrin-onefile build` puts into a launcher's generated sources.
#include <gtest/gtest.h>

#include "build/generated_sources.h"
#include "format/onefile_error.h"

namespace onefile {
namespace {

TEST(LauncherSources, TextsAreEscapedForTheirLanguage) {
  const struct {
    // The C form keeps the L prefix and the quotes and escapes a backslash or a quote with a
    // backslash; the resource form has no quotes, doubles a backslash and writes a quote as two
    // quotes, as the third and fourth cases show.
    std::string text, c_literal, rc_text;
  } cases[] = {
      {"Zobrin", "L\"Zobrin\"", "Zobrin"},
      {"", "L\"\"", ""},
      {"{TEMP}\\onefile_{PID}", "L\"{TEMP}\\\\onefile_{PID}\"", "{TEMP}\\\\onefile_{PID}"},
      {"say \"hi\"", "L\"say \\\"hi\\\"\"", "say \"\"hi\"\""},
      {"Zöbrin", "L\"Zöbrin\"", "Zöbrin"},  // UTF-8 passes through; both compilers read UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c_wide_literal(c.text), c.c_literal) << c.text;
    EXPECT_EQ(rc_string_text(c.text), c.rc_text) << c.text;
  }
}

TEST(LauncherSources, VersionBecomesFourNumbersOrIsRefused) {
  EXPECT_EQ(version_numbers("1.0.2.0"), "1,0,2,0");
  // 65535 is accepted in any place, and the refused 65536 below marks the upper bound of a part.
  EXPECT_EQ(version_numbers("65535.0.10.99"), "65535,0,10,99");
  // Refused here: three or five parts, an empty part, a letter, a part above 65535, a sign, a
  // leading space and a trailing dot.
  for (const char* bad : {"", "1.0.2", "1.0.2.0.0", "1.0..0", "1.0.2.x", "1.0.2.65536", "1.0.2.-1", " 1.0.2.0",
                          "1.0.2.0."}) {
    EXPECT_THROW(version_numbers(bad), OnefileError) << bad;
  }
}

TEST(LauncherSources, PathSpecsTheLauncherCannotExpandAreRefused) {
  // A spec with no group at all is accepted, and keywords pass in lower, mixed and upper case.
  for (const char* good : {"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}", "{cache_dir}\\{Company}\\{PRODUCT}-{VERSION}",
                           "C:\\fixed\\place", "{HOME}\\{FILE_VERSION}{PRODUCT_VERSION}{TIME}{PROGRAM_BASE}"}) {
    EXPECT_NO_THROW(check_path_spec(good)) << good;
  }
  const struct {
    const char* spec;
    // The reason is searched for as a substring of the message, so it need not be the whole text.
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

TEST(LauncherSources, TemplateFieldsAreFilledAndUnknownFieldsRefused) {
  // Filled values are not scanned again: Y's '@' followed by X's value gives '@1', not the start
  // of another field.
  EXPECT_EQ(fill_template("a @X@ b @Y@@X@", {{"X", "1"}, {"Y", "@"}}), "a 1 b @1");
  EXPECT_EQ(fill_template("no fields", {}), "no fields");
  EXPECT_EQ(fill_template("lone @ sign", {}), "lone @ sign");
  // A field with no value throws, even when other values are given.
  EXPECT_THROW(fill_template("@MISSING@", {{"X", "1"}}), OnefileError);
}

}  // namespace
}  // namespace onefile
