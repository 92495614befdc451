#include "application/main_module.h"

#include <cwchar>

#include "diag/diag.h"
#include "config/build_config.h"
#include "onefile_format.h"
#include "paths/target_directory.h"
#include "platform/platform.h"

wchar_t main_module_path[path_capacity];

int enter_main_module(int argc, wchar_t** argv) {
  // Every built image names its main module, as every attached data begins with it; a
  // configuration without one, or with a name no entry could have, is damaged.
  if (build_main_module == nullptr || build_main_module[0] == L'\0' ||
      std::wcslen(build_main_module) > onefile_format::max_name_units)
    fatal_error("Error, couldn't decode attached data.");
  copy_text(main_module_path, path_capacity, target_directory);
  append_text(main_module_path, path_capacity, L"\\");
  append_text(main_module_path, path_capacity, build_main_module);
  win.AddDllDirectory(target_directory);
  // The module's dependencies come from its own directory, the user DLL directories (the target
  // directory among them) and System32 only: never the current directory or PATH.
  const HMODULE module = win.LoadLibraryExW(
      main_module_path, nullptr,
      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) fatal_system_error("Error, load DLL.", win.GetLastError());
  const auto run_code = reinterpret_cast<run_code_function>(
      reinterpret_cast<void*>(win.GetProcAddress(module, "run_code")));
  if (run_code == nullptr) fatal_error("Error, DLL entry point not found.");
  return run_code(argc, argv, main_module_path);
}
