// The path-spec grammar that the launcher expands with and the build tool checks with: which
// specs are malformed and why, how a spec falls into pieces, and where its last level starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "path_spec_grammar.h"

namespace {

using path_spec::fault;
using path_spec::keyword;

// The pieces of `spec` as text: literals as they are, groups as "<keyword index>".
std::string pieces_of(const std::string& spec) {
  std::string shown;
  path_spec::for_each_piece(spec.data(), spec.size(), [&](const path_spec::piece& found) {
    shown += found.is_group ? "<" + std::to_string(static_cast<int>(found.id)) + ">" : spec.substr(found.start, found.length);
    shown += "|";
    return true;
  });
  return shown;
}

TEST(PathSpecGrammar, SpecsFallIntoLiteralsAndKeywordGroupsOrAreMalformed) {
  const struct {
    std::string spec;
    fault problem;
    std::string pieces;  // when well-formed
  } cases[] = {
      {"", fault::none, ""},
      {"C:\\plain dir\\x.y", fault::none, "C:\\plain dir\\x.y|"},
      {"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}", fault::none, "<0>|\\onefile_|<4>|_|<13>|_|<12>|"},
      {"{temp}{Cache_Dir}{PRODUCT_VERSION}{TIME}", fault::none, "<0>|<6>|<11>|<14>|"},
      {"a}b", fault::close_outside_group, ""},
      {"}", fault::close_outside_group, ""},
      {"{X{PID}", fault::open_inside_group, ""},
      {"{TEMP}\\{PID", fault::group_left_open, ""},
      {"{", fault::group_left_open, ""},
      {"{}", fault::unknown_keyword, ""},
      {"{TEMP }", fault::unknown_keyword, ""},
      {"{NOSUCH}", fault::unknown_keyword, ""},
      {"{TIMES}", fault::unknown_keyword, ""},
      {"{TIM}", fault::unknown_keyword, ""},
      {"x{" + std::string(2000, 'x') + "}", fault::unknown_keyword, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_spec::check_spec(c.spec.data(), c.spec.size()), c.problem) << c.spec;
    if (c.problem == fault::none) EXPECT_EQ(pieces_of(c.spec), c.pieces) << c.spec;
  }
  // The same over UTF-16 units, as the launcher reads its spec.
  const std::wstring wide = L"{TEMP}\\\u0416_{pid}";
  EXPECT_EQ(path_spec::check_spec(wide.data(), wide.size()), fault::none);
  EXPECT_EQ(path_spec::find_keyword(L"Pid", 3), keyword::pid);
  EXPECT_EQ(path_spec::find_keyword(L"Pi", 2), keyword::none);
}

// The last level: after the last separator outside a group (trailing ones aside), or from the
// last group whose value may hold a separator; per-run groups elsewhere do not count, and
// neither does literal text elsewhere.
TEST(PathSpecGrammar, TheLastLevelWhetherItIsPerRunAndHasLiteralText) {
  const struct {
    std::string spec;
    std::string last_level;
    bool per_run;
    bool has_literal;
  } cases[] = {
      {"{TEMP}\\onefile_{PID}", "onefile_{PID}", true, true},
      {"{TEMP}\\{RANDOM}", "{RANDOM}", true, false},
      {"{TEMP}\\Run_{Pid}\\", "Run_{Pid}\\", true, true},
      {"{TEMP}/{TIME_US}", "{TIME_US}", true, false},
      {"{TEMP}\\{PID}{RANDOM}\\", "{PID}{RANDOM}\\", true, false},
      {"{TEMP}\\{PRODUCT}_{PID}", "{PRODUCT}_{PID}", true, true},
      {"{TEMP}\\{PRODUCT}{PID}", "{PRODUCT}{PID}", true, false},
      {"{TEMP}\\x\\{PID}", "{PID}", true, false},
      {"{TEMP}", "{TEMP}", false, false},
      {"{TEMP}\\", "{TEMP}\\", false, false},
      {"{HOME}\\x", "x", false, true},
      {"C:\\fixed\\place", "place", false, true},
      {"{PID}\\cache", "cache", false, true},
      {"{TEMP}\\{RANDOM}_{TIME_US}\\{PID}x\\data", "data", false, true},
      {"{TEMP}\\{TIME}", "{TIME}", false, false},
      {"{TEMP}\\onefile_pid", "onefile_pid", false, true},
      {"{TEMP}\\{PID}_{PRODUCT}", "{PRODUCT}", false, false},
      {"{TEMP}\\{PID}{PROGRAM_DIR}", "{PROGRAM_DIR}", false, false},
      {"{TEMP}\\run_{PID}\\..", "..", false, true},
      {"relative_{RANDOM}", "relative_{RANDOM}", true, true},
  };
  for (const auto& c : cases) {
    const path_spec::last_level level = path_spec::find_last_level(c.spec.data(), c.spec.size());
    EXPECT_EQ(c.spec.substr(level.start), c.last_level) << c.spec;
    EXPECT_EQ(level.per_run, c.per_run) << c.spec;
    EXPECT_EQ(level.has_literal, c.has_literal) << c.spec;
  }
}

}  // namespace
