#include "application/main_module.h"

#include <cwchar>

#include "dependencies/load_diagnosis.h"
#include "diag/diag.h"
#include "onefile_format.h"
#include "platform/platform.h"
#include "text/wide_text.h"

void main_module_path(const wchar_t* directory, const wchar_t* name, wchar_t* path) {
  // Every built image names its main module, as every attached data begins with it; a
  // configuration without one, or with a name no entry could have, is damaged.
  if (name == nullptr || name[0] == L'\0' || std::wcslen(name) > onefile_format::max_name_units)
    fatal_error("Error, couldn't decode attached data.");
  join_path(path, directory, name);
}

run_code_function load_main_module(const wchar_t* directory, const wchar_t* name, wchar_t* module_path) {
  main_module_path(directory, name, module_path);
  win.AddDllDirectory(directory);
  // The module's dependencies come from its own directory, the user DLL directories (the
  // target directory among them) and System32 only: never the current directory or PATH.
  const HMODULE module = win.LoadLibraryExW(
      module_path, nullptr,
      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) fatal_load_failure("Error, load DLL.", module_path, directory, win.GetLastError());
  const auto run_code = reinterpret_cast<run_code_function>(
      reinterpret_cast<void*>(win.GetProcAddress(module, "run_code")));
  if (run_code == nullptr) fatal_error("Error, DLL entry point not found.");
  return run_code;
}

int run_main_module(const wchar_t* directory, const wchar_t* name, int argc, wchar_t** argv) {
  static wchar_t module_path[path_capacity];
  const run_code_function run_code = load_main_module(directory, name, module_path);
  return run_code(argc, argv, module_path);
}
