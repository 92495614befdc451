#include "driver/main_module.h"

#include "diag/diag.h"
#include "paths/target_directory.h"
#include "payload/unpack.h"
#include "platform/platform.h"

int enter_main_module(int argc, wchar_t** argv) {
  // Attached data always begins with the main module; a stream without entries is damaged.
  if (main_module_path[0] == L'\0') fatal_error("Error, couldn't decode attached data.");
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
