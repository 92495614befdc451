// Running the main module: the configuration's name below the directory, loaded with the
// restricted search; here the load and the entry point are stand-ins from the call table.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "application/main_module.h"
#include "stdout_on_stderr.h"
#include "win_override.h"

namespace {

std::wstring loaded_path;
DWORD loaded_flags = 0;
// The handle is only compared, never used, so any non-null value can serve as the module.
const HMODULE fake_module = reinterpret_cast<HMODULE>(0x10000);

HMODULE WINAPI record_load(LPCWSTR path, HANDLE, DWORD flags) {
  loaded_path = path;
  loaded_flags = flags;
  return fake_module;
}

// The result encodes both checks in one number: argc times 1000, plus 1 when the path matches the
// loaded one, so with argc 2 and a matching path the tests expect 2 * 1000 + 1 = 2001.
int fake_run_code(int argc, wchar_t**, const wchar_t* module_path) {
  return argc * 1000 + static_cast<int>(std::wstring(module_path) == loaded_path);
}

// Only the name "run_code" in the fake module resolves; any other module or name gives nullptr.
FARPROC WINAPI find_fake_run_code(HMODULE module, LPCSTR name) {
  if (module != fake_module || std::string(name) != "run_code") return nullptr;
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&fake_run_code));
}

// Returns a non-null cookie so the directory addition reads as having succeeded.
DLL_DIRECTORY_COOKIE WINAPI ignore_dll_directory(PCWSTR) { return reinterpret_cast<DLL_DIRECTORY_COOKIE>(1); }

class MainModule : public ::testing::Test {
 protected:
  int enter(const std::wstring& directory, const wchar_t* name) {
    auto load = override_win(win.LoadLibraryExW, record_load);
    auto find = override_win(win.GetProcAddress, find_fake_run_code);
    auto added = override_win(win.AddDllDirectory, ignore_dll_directory);
    wchar_t* argv[] = {const_cast<wchar_t*>(L"launcher"), const_cast<wchar_t*>(L"x"), nullptr};
    return run_main_module(directory.c_str(), name, 2, argv);
  }
  int enter(const std::wstring& directory, const std::wstring& name) { return enter(directory, name.c_str()); }
};

TEST_F(MainModule, IsTheConfiguredNameBelowTheTargetDirectory) {
  EXPECT_EQ(enter(L"C:\\t", L"sub\\main.dll"), 2001);
  EXPECT_EQ(loaded_path, L"C:\\t\\sub\\main.dll");
  EXPECT_EQ(loaded_flags,
            static_cast<DWORD>(LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                               LOAD_LIBRARY_SEARCH_SYSTEM32));
}

// The path length is "C:\" (3 units) + separator (1) + "m.dll" (5) + 4086 x's = 4095; the
// 1023-unit name is the longest accepted, since 1024 is refused below.
TEST_F(MainModule, NameOf1023UnitsAndPathOf4095UnitsAreAccepted) {
  const std::wstring name(1023, L'n');
  EXPECT_EQ(enter(L"C:\\t", name), 2001);
  EXPECT_EQ(loaded_path, L"C:\\t\\" + name);
  EXPECT_EQ(enter(L"C:\\" + std::wstring(4095 - 3 - 1 - 5, L'x'), L"m.dll"), 2001);
  EXPECT_EQ(loaded_path.size(), 4095u);
}

class MainModuleDeathTest : public MainModule {};

// stdout_to_stderr runs inside the death statement so the message is matched on stderr; an empty
// name, a 1024-unit name and nullptr all exit with code 2 and the same message.
TEST_F(MainModuleDeathTest, NoNameEmptyOrTooLongIsUndecodable) {
  for (const std::wstring& name : {std::wstring(), std::wstring(1024, L'n')}) {
    EXPECT_EXIT((stdout_to_stderr(), enter(L"C:\\t", name)), ::testing::ExitedWithCode(2),
                "^Error, couldn't decode attached data.\n$");
  }
  EXPECT_EXIT((stdout_to_stderr(), enter(L"C:\\t", nullptr)), ::testing::ExitedWithCode(2),
              "^Error, couldn't decode attached data.\n$");
}

// One unit longer than the accepted 4095-unit path ends with exit code 3 and no output at all.
TEST_F(MainModuleDeathTest, PathOf4096UnitsAborts) {
  EXPECT_EXIT(enter(L"C:\\" + std::wstring(4096 - 3 - 1 - 5, L'x'), L"m.dll"), ::testing::ExitedWithCode(3), "^$");
}

}  // namespace
