// A test main module for the tests that look at the screen: it behaves as argument 1 says.
//   window DELAY LIFE [STATUS]  waits DELAY ms, shows a window titled "Zobrin test window" for
//                      LIFE ms, and ends with STATUS (default 0)
//   quiet DELAY        waits DELAY ms and ends without ever showing a window
//   ask DELAY LIFE     waits DELAY ms, sets the event that ZOBRIN_ONEFILE_SPLASH_EVENT names,
//                      waits LIFE ms; ends with 4 when there is no such event
//   manifest           writes what the system read from the process's manifest (its default
//                      activation context): "level=N dpiAware=TEXT dpiAwareness=TEXT", the run
//                      level (ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION: 1 as invoker,
//                      2 highest available, 3 require administrator) and the settings' texts
// Every other mode but `ask` ends with status 0.
// Built as a program (ZOBRIN_GUI_PROGRAM: gui_program.exe, a GUI program), the same runs from
// wWinMain on the arguments of its command line.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

DWORD number(int argc, wchar_t** argv, int index) {
  return index < argc ? static_cast<DWORD>(std::wcstoul(argv[index], nullptr, 10)) : 0;
}

void show_window_for(DWORD life_ms) {
  const HWND window = CreateWindowExW(0, L"STATIC", L"Zobrin test window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                                      320, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  const ULONGLONG end = GetTickCount64() + life_ms;
  while (window != nullptr && GetTickCount64() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
}

int ask_for_close(DWORD life_ms) {
  wchar_t name[256];
  const DWORD length = GetEnvironmentVariableW(L"ZOBRIN_ONEFILE_SPLASH_EVENT", name, 256);
  const HANDLE event = length > 0 && length < 256 ? OpenEventW(EVENT_MODIFY_STATE, FALSE, name) : nullptr;
  if (event == nullptr || !SetEvent(event)) return 4;
  Sleep(life_ms);
  return 0;
}

// The text of the windows setting `name` of `space` in the process's manifest, or "-".
std::string manifest_setting(const wchar_t* space, const wchar_t* name) {
  wchar_t value[128] = L"";
  SIZE_T written = 0;
  if (!QueryActCtxSettingsW(0, nullptr, space, name, value, 128, &written) || value[0] == L'\0') return "-";
  char narrow[256];
  std::snprintf(narrow, sizeof narrow, "%ls", value);
  return narrow;
}

void report_manifest_settings() {
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
  SIZE_T size = 0;
  if (!QueryActCtxW(QUERY_ACTCTX_FLAG_NO_ADDREF, nullptr, nullptr,
                    RunlevelInformationInActivationContext, &level, sizeof level, &size))
    level.RunLevel = ACTCTX_RUN_LEVEL_UNSPECIFIED;
  std::printf("level=%d dpiAware=%s dpiAwareness=%s\n", static_cast<int>(level.RunLevel),
              manifest_setting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware").c_str(),
              manifest_setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness").c_str());
  std::fflush(stdout);
}

}  // namespace

extern "C" __declspec(dllexport) int run_code(int argc, wchar_t** argv, const wchar_t*) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"window") {
    Sleep(number(argc, argv, 2));
    show_window_for(number(argc, argv, 3));
    return static_cast<int>(number(argc, argv, 4));
  } else if (mode == L"quiet") {
    Sleep(number(argc, argv, 2));
  } else if (mode == L"manifest") {
    report_manifest_settings();
  } else if (mode == L"ask") {
    Sleep(number(argc, argv, 2));
    return ask_for_close(number(argc, argv, 3));
  }
  return 0;
}

#ifdef ZOBRIN_GUI_PROGRAM
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  return argv == nullptr ? 1 : run_code(argc, argv, nullptr);
}
#endif
