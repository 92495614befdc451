// The run directory's shape by tables: specs made into shapes with a fixed temporary directory
// and the standard configuration's texts, and the names each shape takes and leaves.
#include "paths/run_directory_shape.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "test_build_config.h"
#include "win_override.h"

namespace {

DWORD WINAPI fixed_temp_path(DWORD size, LPWSTR buffer) {
  static const wchar_t temp[] = L"C:\\Users\\me\\AppData\\Local\\Temp\\";
  if (size <= std::wcslen(temp)) return static_cast<DWORD>(std::wcslen(temp) + 1);
  std::wcscpy(buffer, temp);
  return static_cast<DWORD>(std::wcslen(temp));
}

struct shape_case {
  const wchar_t* spec;
  bool per_run;
  std::vector<const wchar_t*> taken;  // names of the shape
  std::vector<const wchar_t*> left;   // names that are not
};

// The standard configuration: company "Zobrin Test Company", product "Zobrin Test Product",
// version 3.1.4.1; argument zero "C:\Apps\tool.exe".
const shape_case shape_cases[] = {
    {L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}",
     true,
     {L"onefile_1_000000_AAAAAAAAAAA", L"onefile_4294967295_123456_aZ09-_bY18z",
      L"onefile_12345678901234567890_999999_-----------"},
     {L"onefile__123456_AAAAAAAAAAA",          // no process id
      L"onefile_1x_123456_AAAAAAAAAAA",        // a letter among its digits
      L"onefile_1_12345_AAAAAAAAAAA",          // five digits of microseconds
      L"onefile_1_1234567_AAAAAAAAAAA",        // seven
      L"onefile_1_123456_AAAAAAAAAA",          // a random text one short
      L"onefile_1_123456_AAAAAAAAAAAA",        // one long
      L"onefile_1_123456_AAAAAAAAAA+",         // outside its alphabet
      L"Onefile_1_123456_AAAAAAAAAAA",         // a literal in another case
      L"onefile_1_123456_AAAAAAAAAAA.old",     // more after it
      L"xonefile_1_123456_AAAAAAAAAAA",        // more before it
      L"onefile_123456789012345678901_123456_AAAAAAAAAAA",  // 21 digits
      L""}},
    // Digits followed by digits: each split is tried.
    {L"{TEMP}\\app{PID}{TIME_US}", true, {L"app1123456", L"app12345678901234"}, {L"app123456", L"app1234567a"}},
    // Other keywords are this run's values; of a group that begins the level only what follows
    // its last separator is the name's.
    {L"{TEMP}\\{PRODUCT} {VERSION}-{PID}", true, {L"Zobrin Test Product 3.1.4.1-77"},
     {L"Zobrin Test Product 3.1.4.2-77", L"zobrin test product 3.1.4.1-77"}},
    {L"{TEMP}{PID}", true, {L"Temp42"}, {L"Tmp42", L"C:\\Users\\me\\AppData\\Local\\Temp42"}},
    {L"{PROGRAM_DIR}\\run_{RANDOM}\\", true, {L"run_abcdefghijk"}, {L"run_abcdefghijk\\"}},
    {L"{TEMP}\\{PROGRAM_BASE}_{TIME}_{PID}", true, {L"tool_134416887033099729_5"}, {L"tool.exe_1_5"}},
    // Not per-run: {TIME} alone, or no generated part at all; the shape still matches itself.
    {L"{TEMP}\\app_{TIME}", false, {L"app_134416887033099729"}, {L"app_"}},
    {L"{TEMP}\\fixed", false, {L"fixed"}, {L"fixed2"}},
};

void PrintTo(const shape_case& c, std::ostream* out) { *out << testing::PrintToString(std::wstring(c.spec)); }

class RunDirectoryShape : public testing::TestWithParam<shape_case> {};

TEST_P(RunDirectoryShape, TakesItsOwnNamesAndNothingElse) {
  const shape_case& c = GetParam();
  const auto temp = override_win(win.GetTempPathW, fixed_temp_path);
  const spec_context context{&standard_build_config(), L"C:\\Apps\\tool.exe"};
  run_directory_shape shape{};
  ASSERT_TRUE(make_run_directory_shape(c.spec, context, shape));
  EXPECT_EQ(shape.per_run, c.per_run);
  for (const wchar_t* name : c.taken)
    EXPECT_TRUE(has_run_directory_shape(shape, name, std::wcslen(name))) << testing::PrintToString(std::wstring(name));
  for (const wchar_t* name : c.left)
    EXPECT_FALSE(has_run_directory_shape(shape, name, std::wcslen(name))) << testing::PrintToString(std::wstring(name));
}

INSTANTIATE_TEST_SUITE_P(Specs, RunDirectoryShape, testing::ValuesIn(shape_cases));

TEST(RunDirectoryShapeMaking, FailsForMalformedSpecsAndValuesThatCannotBeHad) {
  const spec_context context{&standard_build_config(), L"C:\\Apps\\tool.exe"};
  run_directory_shape shape{};
  EXPECT_FALSE(make_run_directory_shape(L"{TEMP}\\a_{NOSUCH}_{PID}", context, shape));
  EXPECT_FALSE(make_run_directory_shape(L"{TEMP}\\a_{PID", context, shape));
  const auto no_temp = override_win(win.GetTempPathW, [](DWORD, LPWSTR) -> DWORD { return 0; });
  EXPECT_FALSE(make_run_directory_shape(L"{TEMP}_{PID}", context, shape));
  // A level of more pieces than a shape holds.
  std::wstring many = L"{HOME}\\";
  for (std::size_t i = 0; i <= shape_part_capacity; ++i) many += L"{PID}";
  EXPECT_FALSE(make_run_directory_shape(many.c_str(), context, shape));
}

struct candidate_case {
  const wchar_t* name;
  bool candidate;
  std::size_t original_length;
};

// A name of the shape, or one that a sweep gave such a name and left before it was done.
TEST(SweepCandidate, IsANameOfTheShapeOrOneASweepLeft) {
  const spec_context context{&standard_build_config(), nullptr};
  run_directory_shape shape{};
  ASSERT_TRUE(make_run_directory_shape(L"C:\\t\\run_{PID}", context, shape));
  const candidate_case cases[] = {
      {L"run_12", true, 6},
      {L"run_12~sweep-34-AAAAAAAAAAA", true, 6},
      {L"run_12~sweep-34-AAAAAAAAAAA~sweep-56-BBBBBBBBBBB", false, 0},
      {L"run_12~sweep-34-AAAAAAAAAA", false, 0},
      {L"run_12~sweep--AAAAAAAAAAA", false, 0},
      {L"run_12~sweep-34-AAAAAAAAAAAx", false, 0},
      {L"run_x~sweep-34-AAAAAAAAAAA", false, 0},
      {L"run_12~work-34-AAAAAAAAAAA", false, 0},
      {L"~sweep-34-AAAAAAAAAAA", false, 0},
  };
  for (const candidate_case& c : cases) {
    std::size_t original_length = 0;
    EXPECT_EQ(is_sweep_candidate(shape, c.name, original_length), c.candidate) << testing::PrintToString(std::wstring(c.name));
    if (c.candidate) EXPECT_EQ(original_length, c.original_length);
  }
}

}  // namespace
