// The build configuration as the launcher reads it from a payload section. Sections come from
// the test (test_build_config.h) and go through the launcher's own parser; this program's own
// section is the unwritten one that every program linked with the launcher library carries.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/build_config.h"
#include "stdout_on_stderr.h"
#include "test_build_config.h"

namespace {

using tag = onefile_format::configuration_tag;

TEST(BuildConfig, TextsAndAttachedDataComeFromTheSection) {
  const build_configuration config = test_build_config({{tag::main_module, L"sub\\m\x00e9.dll"},
                          {tag::company, L"C\x00f6mpany \"quoted\" \\ back"},
                          {tag::path_spec, L"{TEMP}\\x"},
                          {tag::product, L""},
                          {tag::version, L"1.2.3.4"},
                          {tag::file_version, L"5.6.7.8"},
                          {tag::product_version, L"9.10.11.12"}});
  EXPECT_EQ(std::wstring(config.target_path_spec), L"{TEMP}\\x");
  EXPECT_EQ(std::wstring(config.company), L"C\x00f6mpany \"quoted\" \\ back");
  EXPECT_EQ(std::wstring(config.product), L"");
  EXPECT_EQ(std::wstring(config.version), L"1.2.3.4");
  EXPECT_EQ(std::wstring(config.file_version), L"5.6.7.8");
  EXPECT_EQ(std::wstring(config.product_version), L"9.10.11.12");
  EXPECT_EQ(std::wstring(config.main_module), L"sub\\m\x00e9.dll");
  EXPECT_EQ(config.content_id, nullptr);
  EXPECT_EQ(config.manifest, nullptr);
  EXPECT_EQ(config.housekeeping, onefile_format::housekeeping_scope::cache_parent);
  ASSERT_EQ(config.attached_data_length, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(config.attached_data), 3), "KAY");
}

TEST(BuildConfig, MissingTextsReadAsEmptyAndAMissingMainModuleAsNone) {
  const build_configuration config = test_build_config({{tag::path_spec, L"C:\\fixed"}});
  EXPECT_EQ(std::wstring(config.company), L"");
  EXPECT_EQ(std::wstring(config.product), L"");
  EXPECT_EQ(std::wstring(config.version), L"");
  EXPECT_EQ(std::wstring(config.file_version), L"");
  EXPECT_EQ(std::wstring(config.product_version), L"");
  EXPECT_EQ(config.main_module, nullptr);
}

// A program's name comes under a tag of its own, which wins over a DLL's beside it.
TEST(BuildConfig, AProgramMainModuleIsMarkedAsOne) {
  EXPECT_FALSE(test_build_config({{tag::path_spec, L"x"}, {tag::main_module, L"app.dll"}}).main_is_program);
  const build_configuration program = test_build_config({{tag::path_spec, L"x"}, {tag::main_program, L"app.exe"}});
  EXPECT_TRUE(program.main_is_program);
  EXPECT_EQ(std::wstring(program.main_module), L"app.exe");
  const build_configuration both =
      test_build_config({{tag::path_spec, L"x"}, {tag::main_module, L"a.dll"}, {tag::main_program, L"b.exe"}});
  EXPECT_TRUE(both.main_is_program);
  EXPECT_EQ(std::wstring(both.main_module), L"b.exe");
}

// Never written (the placeholder every program linked with the launcher carries, reached through
// its symbol and bounded by this image's section table), damaged, or without a path spec: the
// run ends before anything else happens.
TEST(BuildConfigDeathTest, UnusableSectionsEndWithTheHeaderMessage) {
  EXPECT_EXIT((stdout_to_stderr(), load_build_config()), ::testing::ExitedWithCode(2),
              "^Error, couldn't find attached data header.\n$");
  std::vector<unsigned char> section = payload_section_bytes(standard_configuration_texts(), {'K', 'A', 'Y'});
  section[0] = 'X';
  EXPECT_EXIT((stdout_to_stderr(), parse_build_config(section.data(), section.size())),
              ::testing::ExitedWithCode(2), "^Error, couldn't find attached data header.\n$");
  EXPECT_EXIT((stdout_to_stderr(), test_build_config({{tag::company, L"no path spec"}})),
              ::testing::ExitedWithCode(2), "^Error, couldn't find attached data header.\n$");
}

}  // namespace
