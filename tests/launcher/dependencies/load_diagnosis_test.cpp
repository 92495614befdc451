// The diagnosis of a failed load over real DLLs: a main module that imports chain_first.dll,
// which imports chain_second.dll, which imports far_dependency.dll (tests/modules/
// chain_modules.cpp), copied into an application directory in the shapes that fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dependencies/load_diagnosis.h"
#include "test_files.h"
#include "win_override.h"

namespace {

// A file of the build (a Unix path) as this Windows process reaches it.
std::wstring built(const char* unix_path) {
  std::wstring path = L"Z:";
  for (const char* at = unix_path; *at != '\0'; ++at) path += *at == '/' ? L'\\' : static_cast<wchar_t>(*at);
  return path;
}

enum class far_kind { absent, shipped, without_function, text, other_machine };

// An application in the test's directory under `name` (a DLL mapped for reading stays in use, so
// each staging needs a name of its own): the main module and chain_first.dll in
// `main_directory` (relative to the application directory; empty for its top),
// chain_second.dll at the top, far_dependency.dll at the top as `far_file` says.
std::wstring stage_application(const std::wstring& name, const std::wstring& main_directory, far_kind far_file) {
  const std::wstring application = per_test_directory() + L"\\" + name;
  const std::wstring main_place = main_directory.empty() ? application : application + L"\\" + main_directory;
  CreateDirectoryW(application.c_str(), nullptr);
  CreateDirectoryW(main_place.c_str(), nullptr);
  const auto copy = [](const char* from, const std::wstring& to) {
    EXPECT_TRUE(CopyFileW(built(from).c_str(), to.c_str(), FALSE)) << GetLastError();
  };
  copy(ZOBRIN_CHAIN_MAIN_MODULE, main_place + L"\\chain_main_module.dll");
  copy(ZOBRIN_CHAIN_FIRST, main_place + L"\\chain_first.dll");
  copy(ZOBRIN_CHAIN_SECOND, application + L"\\chain_second.dll");
  const std::wstring far_path = application + L"\\far_dependency.dll";
  switch (far_file) {
    case far_kind::absent: break;
    case far_kind::shipped: copy(ZOBRIN_FAR_DEPENDENCY, far_path); break;
    case far_kind::without_function: copy(ZOBRIN_FAR_DEPENDENCY_OLD, far_path); break;
    case far_kind::text: write_file(far_path, "Text, not a Windows image.\n"); break;
    case far_kind::other_machine: {
      // The same DLL, marked as made for 32-bit x86 (IMAGE_FILE_MACHINE_I386).
      std::string image = read_file(built(ZOBRIN_FAR_DEPENDENCY));
      const auto header = *reinterpret_cast<const std::uint32_t*>(image.data() + 0x3C);
      image[header + 4] = '\x4c';
      image[header + 5] = '\x01';
      write_file(far_path, image);
      break;
    }
  }
  return application;
}

// The diagnosis's sentence as one text.
std::wstring sentence(const load_diagnosis& diagnosis) {
  std::wstring text;
  for (std::size_t i = 2; i < 2 + diagnosis.piece_count; ++i) {
    const message_piece& piece = diagnosis.pieces[i];
    if (piece.wide != nullptr) text += piece.wide;
    for (const char* at = piece.ascii; at != nullptr && *at != '\0'; ++at) text += static_cast<wchar_t>(*at);
  }
  return text;
}

struct diagnosis_case {
  const char* what;
  const wchar_t* main_directory;
  far_kind far_file;
  DWORD error;
  // What follows "'<main module>' needs " in the sentence; null when it must be empty.
  const wchar_t* needs;
  // The file and error reported with it: far_dependency.dll's own, else the main module's.
  bool about_far;
  DWORD reported_error;
};

constexpr wchar_t nowhere[] =
    L"'far_dependency.dll' (through 'chain_first.dll', 'chain_second.dll'), which is neither in the application "
    L"nor in the system.";
constexpr wchar_t unusable[] =
    L"'far_dependency.dll' (through 'chain_first.dll', 'chain_second.dll'), which is in the application but cannot "
    L"be loaded.";

const diagnosis_case cases[] = {
    {"a DLL that is nowhere", L"", far_kind::absent, ERROR_MOD_NOT_FOUND, nowhere, false, ERROR_MOD_NOT_FOUND},
    {"the main module in a folder, its first link beside it", L"bin", far_kind::absent, ERROR_MOD_NOT_FOUND, nowhere,
     false, ERROR_MOD_NOT_FOUND},
    {"every DLL there: nothing to tell", L"", far_kind::shipped, ERROR_MOD_NOT_FOUND, nullptr, false,
     ERROR_MOD_NOT_FOUND},
    {"every DLL there, in two folders", L"bin", far_kind::shipped, ERROR_MOD_NOT_FOUND, nullptr, false,
     ERROR_MOD_NOT_FOUND},
    {"a function that a DLL lacks", L"", far_kind::without_function, ERROR_PROC_NOT_FOUND,
     L"the function 'far_function' from 'far_dependency.dll' (through 'chain_first.dll', 'chain_second.dll'), "
     L"which 'far_dependency.dll' does not export.",
     false, ERROR_PROC_NOT_FOUND},
    {"a function that a DLL lacks, but a file was missing", L"", far_kind::without_function, ERROR_MOD_NOT_FOUND,
     nullptr, false, ERROR_MOD_NOT_FOUND},
    {"a dependency that is text", L"", far_kind::text, ERROR_BAD_EXE_FORMAT, unusable, true, ERROR_BAD_EXE_FORMAT},
    {"a dependency made for 32-bit x86", L"", far_kind::other_machine, ERROR_MOD_NOT_FOUND, unusable, true,
     ERROR_BAD_EXE_FORMAT},
};

TEST(LoadDiagnosis, NamesTheFirstDependencyThatCannotBeHadAndItsChain) {
  for (const diagnosis_case& c : cases) {
    const std::wstring application = stage_application(L"app" + std::to_wstring(&c - cases), c.main_directory, c.far_file);
    const std::wstring main = application + (*c.main_directory != L'\0' ? L"\\" + std::wstring(c.main_directory) : L"") +
                              L"\\chain_main_module.dll";
    static load_diagnosis diagnosis;
    diagnose_load_failure(main.c_str(), application.c_str(), c.error, diagnosis);
    const std::wstring expected = c.needs == nullptr ? L"" : L"'" + main + L"' needs " + c.needs;
    EXPECT_EQ(sentence(diagnosis), expected) << c.what;
    EXPECT_EQ(std::wstring(diagnosis.file), c.about_far ? application + L"\\far_dependency.dll" : main) << c.what;
    EXPECT_EQ(diagnosis.error, c.reported_error) << c.what;
  }
}

TEST(LoadDiagnosis, SaysNothingAboutAMainModuleThatIsNoImage) {
  const std::wstring application = stage_application(L"text", L"", far_kind::absent);
  const std::wstring main = application + L"\\readme.txt";
  write_file(main, "Text, not a Windows image.\n");
  static load_diagnosis diagnosis;
  diagnose_load_failure(main.c_str(), application.c_str(), ERROR_BAD_EXE_FORMAT, diagnosis);
  EXPECT_EQ(sentence(diagnosis), L"");
  EXPECT_EQ(std::wstring(diagnosis.file), main);
  EXPECT_EQ(diagnosis.error, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

// A system DLL that fails to load for another reason than its absence leaves the search unable
// to tell: it says nothing rather than blame the wrong file.
TEST(LoadDiagnosis, GivesUpWhenTheSystemFailsOtherwise) {
  const std::wstring application = stage_application(L"app", L"", far_kind::shipped);
  const auto system_loads_fail = override_win(win.LoadLibraryExW, [](LPCWSTR name, HANDLE file, DWORD flags) -> HMODULE {
    if ((flags & LOAD_LIBRARY_SEARCH_SYSTEM32) == 0) return real_windows_api.LoadLibraryExW(name, file, flags);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  });
  static load_diagnosis diagnosis;
  const std::wstring main = application + L"\\chain_main_module.dll";
  diagnose_load_failure(main.c_str(), application.c_str(), ERROR_MOD_NOT_FOUND, diagnosis);
  EXPECT_EQ(sentence(diagnosis), L"");
  EXPECT_EQ(diagnosis.error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// The report: the sentence between "Error, load DLL." and the system error, as one line.
TEST(LoadDiagnosisDeathTest, ReportsTheSentenceWithTheSystemError) {
  const std::wstring application = stage_application(L"app", L"", far_kind::absent);
  const std::wstring main = application + L"\\chain_main_module.dll";
  EXPECT_EXIT(fatal_load_failure("Error, load DLL.", main.c_str(), application.c_str(), ERROR_MOD_NOT_FOUND), testing::ExitedWithCode(2),
              "^Error, load DLL\\. '.*\\\\chain_main_module\\.dll' needs 'far_dependency\\.dll' \\(through "
              "'chain_first\\.dll', 'chain_second\\.dll'\\), which is neither in the application nor in the system\\. "
              "\\(\\[Error 126\\] .+\\)\n$");
}

}  // namespace
