// The build configuration as the launcher reads it from a payload section, and the child's
// start of the main module that it names. Sections come from the test (test_build_config.h)
// and go through the launcher's own parser; this program's own section is the unwritten one
// that every program linked with the launcher library carries.
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/build_config.h"
#include "application/main_module.h"
#include "paths/target_directory.h"
#include "payload/attached_data.h"
#include "test_build_config.h"
#include "win_override.h"

namespace {

using tag = onefile_format::configuration_tag;

// fatal_error writes to standard output; death tests read standard error.
void stdout_to_stderr() {
  std::fflush(stdout);
  _dup2(_fileno(stderr), _fileno(stdout));
}

class BuildConfig : public ::testing::Test {
 protected:
  void TearDown() override { load_standard_build_config(); }
};

TEST_F(BuildConfig, TextsAndAttachedDataComeFromTheSection) {
  load_test_build_config({{tag::main_module, L"sub\\m\x00e9.dll"},
                          {tag::company, L"C\x00f6mpany \"quoted\" \\ back"},
                          {tag::path_spec, L"{TEMP}\\x"},
                          {tag::product, L""},
                          {tag::version, L"1.2.3.4"},
                          {tag::file_version, L"5.6.7.8"},
                          {tag::product_version, L"9.10.11.12"}});
  EXPECT_EQ(std::wstring(build_target_path_spec), L"{TEMP}\\x");
  EXPECT_EQ(std::wstring(build_company), L"C\x00f6mpany \"quoted\" \\ back");
  EXPECT_EQ(std::wstring(build_product), L"");
  EXPECT_EQ(std::wstring(build_version), L"1.2.3.4");
  EXPECT_EQ(std::wstring(build_file_version), L"5.6.7.8");
  EXPECT_EQ(std::wstring(build_product_version), L"9.10.11.12");
  EXPECT_EQ(std::wstring(build_main_module), L"sub\\m\x00e9.dll");
  ASSERT_EQ(attached_data_length, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(attached_data), 3), "KAY");
}

TEST_F(BuildConfig, MissingTextsReadAsEmptyAndAMissingMainModuleAsNone) {
  load_test_build_config({{tag::path_spec, L"C:\\fixed"}});
  EXPECT_EQ(std::wstring(build_company), L"");
  EXPECT_EQ(std::wstring(build_product), L"");
  EXPECT_EQ(std::wstring(build_version), L"");
  EXPECT_EQ(std::wstring(build_file_version), L"");
  EXPECT_EQ(std::wstring(build_product_version), L"");
  EXPECT_EQ(build_main_module, nullptr);
}

// Never written (the placeholder every program linked with the launcher carries, reached through
// its symbol and bounded by this image's section table), damaged, or without a path spec: the
// run ends before anything else happens.
TEST(BuildConfigDeathTest, UnusableSectionsEndWithTheHeaderMessage) {
  EXPECT_EXIT((stdout_to_stderr(), load_build_config()), ::testing::ExitedWithCode(2),
              "^Error, couldn't find attached data header.\n$");
  std::vector<unsigned char> section = payload_section_bytes(standard_configuration_texts(), {'K', 'A', 'Y'});
  section[0] = 'X';
  EXPECT_EXIT((stdout_to_stderr(), load_build_config_from(section.data(), section.size())),
              ::testing::ExitedWithCode(2), "^Error, couldn't find attached data header.\n$");
  EXPECT_EXIT((stdout_to_stderr(), load_test_build_config({{tag::company, L"no path spec"}})),
              ::testing::ExitedWithCode(2), "^Error, couldn't find attached data header.\n$");
}

// The child's main module: the configuration's name below the target directory, loaded with the
// restricted search; here the load and the entry point are stand-ins from the call table.
std::wstring loaded_path;
DWORD loaded_flags = 0;
const HMODULE fake_module = reinterpret_cast<HMODULE>(0x10000);

HMODULE WINAPI record_load(LPCWSTR path, HANDLE, DWORD flags) {
  loaded_path = path;
  loaded_flags = flags;
  return fake_module;
}

int fake_run_code(int argc, wchar_t**, const wchar_t* module_path) {
  return argc * 1000 + static_cast<int>(std::wstring(module_path) == loaded_path);
}

FARPROC WINAPI find_fake_run_code(HMODULE module, LPCSTR name) {
  if (module != fake_module || std::string(name) != "run_code") return nullptr;
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&fake_run_code));
}

DLL_DIRECTORY_COOKIE WINAPI ignore_dll_directory(PCWSTR) { return reinterpret_cast<DLL_DIRECTORY_COOKIE>(1); }

void set_target_directory(const std::wstring& path) {
  std::wmemset(target_directory, L'\0', path_capacity);
  path.copy(target_directory, path.size());
}

class MainModule : public BuildConfig {
 protected:
  int enter(const std::wstring& target, const std::wstring& name) {
    set_target_directory(target);
    configuration_texts texts = standard_configuration_texts();
    texts.back() = {tag::main_module, name};
    load_test_build_config(texts);
    auto load = override_win(win.LoadLibraryExW, record_load);
    auto find = override_win(win.GetProcAddress, find_fake_run_code);
    auto directory = override_win(win.AddDllDirectory, ignore_dll_directory);
    wchar_t* argv[] = {const_cast<wchar_t*>(L"launcher"), const_cast<wchar_t*>(L"x"), nullptr};
    return enter_main_module(2, argv);
  }
};

TEST_F(MainModule, IsTheConfiguredNameBelowTheTargetDirectory) {
  EXPECT_EQ(enter(L"C:\\t", L"sub\\main.dll"), 2001);
  EXPECT_EQ(loaded_path, L"C:\\t\\sub\\main.dll");
  EXPECT_EQ(std::wstring(main_module_path), loaded_path);
  EXPECT_EQ(loaded_flags,
            static_cast<DWORD>(LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                               LOAD_LIBRARY_SEARCH_SYSTEM32));
}

TEST_F(MainModule, NameOf1023UnitsAndPathOf4095UnitsAreAccepted) {
  const std::wstring name(1023, L'n');
  EXPECT_EQ(enter(L"C:\\t", name), 2001);
  EXPECT_EQ(loaded_path, L"C:\\t\\" + name);
  EXPECT_EQ(enter(L"C:\\" + std::wstring(4095 - 3 - 1 - 5, L'x'), L"m.dll"), 2001);
  EXPECT_EQ(loaded_path.size(), 4095u);
}

class MainModuleDeathTest : public MainModule {};

TEST_F(MainModuleDeathTest, NoNameEmptyOrTooLongIsUndecodable) {
  for (const std::wstring& name : {std::wstring(), std::wstring(1024, L'n')}) {
    EXPECT_EXIT((stdout_to_stderr(), enter(L"C:\\t", name)), ::testing::ExitedWithCode(2),
                "^Error, couldn't decode attached data.\n$");
  }
  load_test_build_config({{tag::path_spec, L"C:\\t"}});
  EXPECT_EXIT((stdout_to_stderr(), enter_main_module(0, nullptr)), ::testing::ExitedWithCode(2),
              "^Error, couldn't decode attached data.\n$");
}

TEST_F(MainModuleDeathTest, PathOf4096UnitsAborts) {
  EXPECT_EXIT(enter(L"C:\\" + std::wstring(4096 - 3 - 1 - 5, L'x'), L"m.dll"), ::testing::ExitedWithCode(3), "^$");
}

}  // namespace
