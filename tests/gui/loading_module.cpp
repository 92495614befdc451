// A test main module that writes, for its own process and for the launcher's parent when there
// is one, which of the DLLs that a splash or a dialog needs are loaded: "self: <names>" and
// "parent: <names>", "none" when none is. It imports nothing of them itself. With the arguments
// "wait-for NAME" it first waits (at most 10 s) until the parent has loaded NAME, since the
// parent loads what its splash needs on a thread of its own.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>

namespace {

// The watched DLLs loaded in `process`, lower-case, in the order of its module list.
std::string watched_modules(HANDLE process) {
  static const wchar_t* const watched[] = {L"user32.dll", L"gdi32.dll", L"ole32.dll", L"windowscodecs.dll"};
  HMODULE modules[1024];
  DWORD needed = 0;
  if (!K32EnumProcessModules(process, modules, sizeof modules, &needed)) return "unreadable";
  std::string found;
  for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 1024; ++i) {
    wchar_t name[MAX_PATH];
    if (K32GetModuleBaseNameW(process, modules[i], name, MAX_PATH) == 0) continue;
    for (wchar_t* at = name; *at != L'\0'; ++at) *at = static_cast<wchar_t>(std::towlower(*at));
    for (const wchar_t* dll : watched)
      if (std::wcscmp(name, dll) == 0) {
        char narrow[MAX_PATH];
        std::snprintf(narrow, sizeof narrow, "%ls", dll);
        found += found.empty() ? narrow : std::string(" ") + narrow;
      }
  }
  return found.empty() ? "none" : found;
}

}  // namespace

extern "C" __declspec(dllexport) int run_code(int argc, wchar_t** argv, const wchar_t*) {
  std::printf("self: %s\n", watched_modules(GetCurrentProcess()).c_str());
  wchar_t parent[32];
  const DWORD length = GetEnvironmentVariableW(L"ZOBRIN_ONEFILE_PARENT", parent, 32);
  if (length > 0 && length < 32) {
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, std::wcstoul(parent, nullptr, 10));
    if (process == nullptr) {
      std::printf("parent: unopened\n");
      return 0;
    }
    char awaited[MAX_PATH] = "";
    if (argc > 2 && std::wcscmp(argv[1], L"wait-for") == 0) std::snprintf(awaited, sizeof awaited, "%ls", argv[2]);
    std::string seen = watched_modules(process);
    for (int tries = 0; awaited[0] != '\0' && seen.find(awaited) == std::string::npos && tries < 200; ++tries) {
      Sleep(50);
      seen = watched_modules(process);
    }
    std::printf("parent: %s\n", seen.c_str());
  }
  std::fflush(stdout);
  return 0;
}
