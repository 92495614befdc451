#include "platform/platform.h"

#include <atomic>

namespace {

// SHELL32 from the system directory, loaded once; null (with the loader's last error) when it
// cannot be. The loader counts the loads, so racing first calls are harmless.
HMODULE shell_module() {
  static std::atomic<HMODULE> module{nullptr};
  if (module.load() == nullptr) module.store(win.LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  return module.load();
}

// The shell function `name` of type `Function`, or null with the loader's last error.
template <typename Function>
Function shell_function(const char* name) {
  const HMODULE module = shell_module();
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(win.GetProcAddress(module, name)));
}

LPWSTR* WINAPI load_and_call_CommandLineToArgvW(LPCWSTR command_line, int* count) {
  const auto real = shell_function<decltype(&::CommandLineToArgvW)>("CommandLineToArgvW");
  return real == nullptr ? nullptr : real(command_line, count);
}

HRESULT WINAPI load_and_call_SHGetFolderPathW(HWND window, int folder, HANDLE token, DWORD flags, LPWSTR path) {
  const auto real = shell_function<decltype(&::SHGetFolderPathW)>("SHGetFolderPathW");
  return real == nullptr ? HRESULT_FROM_WIN32(win.GetLastError()) : real(window, folder, token, flags, path);
}

}  // namespace

// Filled from the same lists that declare the members, in the same order.
const windows_api real_windows_api = {
#define ZOBRIN_REAL_WINDOWS_CALL(name) ::name,
    ZOBRIN_WINDOWS_CALLS(ZOBRIN_REAL_WINDOWS_CALL)
#undef ZOBRIN_REAL_WINDOWS_CALL
#define ZOBRIN_LOADED_SHELL_CALL(name) load_and_call_##name,
    ZOBRIN_SHELL_CALLS(ZOBRIN_LOADED_SHELL_CALL)
#undef ZOBRIN_LOADED_SHELL_CALL
};

windows_api win = real_windows_api;
