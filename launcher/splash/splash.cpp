#include "splash/splash.h"

#include <atomic>

#include "platform/platform.h"
#include "splash/progress_line.h"
#include "splash/splash_picture.h"
#include "text/wide_text.h"

namespace {

// How often the splash looks at the unpack's progress and for the application's first window.
constexpr DWORD splash_tick_ms = 40;

constexpr wchar_t window_class_name[] = L"ZobrinOnefileSplash";
constexpr wchar_t event_name_prefix[] = L"Local\\zobrin_onefile_splash_";

// The splash of this process. Process-wide: the main thread starts it and names the process
// to follow, the splash's own thread shows it, and a console handler's thread closes it.
struct splash_state {
  const unsigned char* picture = nullptr;
  std::size_t size = 0;
  std::uint64_t unpacked_size = 0;
  const std::atomic<std::uint64_t>* progress = nullptr;
  const wchar_t* title = nullptr;
  // Set to close the splash now. An auto-reset event that the splash's thread alone waits for,
  // made at the first show and kept for the process: a console handler may set it at any
  // moment, even one that runs while close_splash unregisters it.
  HANDLE close_request = nullptr;
  HANDLE application_request = nullptr;  // the application's named event; may be null
  HANDLE thread = nullptr;
  // The followed process's handle (a duplicate) and id, set once; the handle is published
  // after the id.
  std::atomic<DWORD> followed_id{0};
  std::atomic<HANDLE> followed_process{nullptr};
};
splash_state splash;

BOOL WINAPI close_on_console_event(DWORD) {
  win.SetEvent(splash.close_request);
  return FALSE;
}

// What EnumWindows looks for: a visible top-level window of the followed process other than
// the splash itself.
struct window_search {
  DWORD process_id;
  HWND splash_window;
  bool found;
};

BOOL CALLBACK look_at_window(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<window_search*>(context);
  DWORD owner = 0;
  win.GetWindowThreadProcessId(window, &owner);
  if (window == search.splash_window || owner != search.process_id || !win.IsWindowVisible(window)) return TRUE;
  search.found = true;
  return FALSE;
}

bool application_window_shown(HWND splash_window) {
  window_search search{splash.followed_id.load(), splash_window, false};
  if (splash.followed_process.load() == nullptr) return false;
  win.EnumWindows(look_at_window, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Puts the picture on the screen as it is now: position, size and per-pixel alpha.
void present(HWND window, splash_picture& picture, POINT position) {
  SIZE size = {static_cast<LONG>(picture.width), static_cast<LONG>(picture.height)};
  POINT origin = {0, 0};
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  win.UpdateLayeredWindow(window, nullptr, &position, &size, picture.memory, &origin, 0, &blend, ULW_ALPHA);
}

// The picture's top left corner, centred on the primary monitor's work area.
POINT centred(const splash_picture& picture) {
  RECT area = {0, 0, 0, 0};
  win.SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return {area.left + (area.right - area.left - static_cast<LONG>(picture.width)) / 2,
          area.top + (area.bottom - area.top - static_cast<LONG>(picture.height)) / 2};
}

HWND create_window(const splash_picture& picture, POINT position) {
  const HINSTANCE instance = win.GetModuleHandleA(nullptr);
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = win.DefWindowProcW;
  window_class.hInstance = instance;
  window_class.lpszClassName = window_class_name;
  win.RegisterClassExW(&window_class);
  // A layered tool window: per-pixel transparency, no taskbar button, never activated (the
  // user's focus stays where it is). Visible from the start, it shows nothing until the first
  // UpdateLayeredWindow gives it its picture.
  return win.CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, window_class_name, splash.title,
                             WS_POPUP | WS_VISIBLE, position.x,
                             position.y, static_cast<int>(picture.width), static_cast<int>(picture.height), nullptr,
                             nullptr, instance, nullptr);
}

// Whether a closing object is signalled or the wait failed. Takes the window's messages out of
// the queue: the messages sent to it are handled by the default procedure while it looks, and
// the posted ones (input) need no answer from a window that is never activated.
bool wait_one_tick() {
  HANDLE objects[3];
  DWORD count = 0;
  objects[count++] = splash.close_request;
  if (splash.application_request != nullptr) objects[count++] = splash.application_request;
  if (const HANDLE followed = splash.followed_process.load()) objects[count++] = followed;
  const DWORD woken = win.MsgWaitForMultipleObjects(count, objects, FALSE, splash_tick_ms, QS_ALLINPUT);
  if (woken < WAIT_OBJECT_0 + count || woken == WAIT_FAILED) return true;
  MSG message;
  while (win.PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
  return false;
}

// Shows the decoded picture and keeps its progress line up to date until a reason to close.
void run_window(splash_picture& picture) {
  const POINT position = centred(picture);
  const HWND window = create_window(picture, position);
  if (window == nullptr) return;
  std::uint32_t shown = 0;
  draw_progress_line(picture, shown);
  present(window, picture, position);
  while (!wait_one_tick() && !application_window_shown(window)) {
    const std::uint32_t length = progress_line_length(splash.progress->load(std::memory_order_relaxed),
                                                      splash.unpacked_size, picture.width);
    if (length == shown) continue;
    shown = length;
    draw_progress_line(picture, shown);
    present(window, picture, position);
  }
  // The window goes with its thread, which ends right after this.
}

DWORD WINAPI splash_thread(void*) {
  // COM for this thread alone: the application's main thread chooses its own apartment.
  if (FAILED(win.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 0;
  splash_picture picture;
  if (decode_splash_picture(splash.picture, splash.size, picture) &&
      win.WaitForSingleObject(splash.close_request, 0) == WAIT_TIMEOUT)
    run_window(picture);
  release_splash_picture(picture);
  win.CoUninitialize();
  return 0;
}

// Creates the application's event and names it in splash_event_variable.
void offer_application_event() {
  wchar_t name[64];
  wchar_t process_id[decimal_capacity];
  write_decimal(win.GetCurrentProcessId(), 1, process_id);
  copy_text(name, sizeof name / sizeof name[0], event_name_prefix);
  append_text(name, sizeof name / sizeof name[0], process_id);
  splash.application_request = win.CreateEventW(nullptr, TRUE, FALSE, name);
  if (splash.application_request != nullptr) win.SetEnvironmentVariableW(splash_event_variable, name);
}

}  // namespace

void show_splash(const unsigned char* picture, std::size_t size, std::uint64_t unpacked_size, const wchar_t* title,
                 const std::atomic<std::uint64_t>& progress) {
  if (picture == nullptr) return;
  splash.picture = picture;
  splash.size = size;
  splash.unpacked_size = unpacked_size;
  splash.progress = &progress;
  splash.title = title;
  if (splash.close_request == nullptr) splash.close_request = win.CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (splash.close_request == nullptr) return;
  offer_application_event();
  win.SetConsoleCtrlHandler(close_on_console_event, TRUE);
  splash.thread = win.CreateThread(nullptr, 0, splash_thread, nullptr, 0, nullptr);
}

void splash_follows(HANDLE process, DWORD process_id) {
  if (splash.thread == nullptr) return;
  HANDLE duplicate = nullptr;
  if (!win.DuplicateHandle(win.GetCurrentProcess(), process, win.GetCurrentProcess(), &duplicate, SYNCHRONIZE, FALSE,
                           0))
    return;
  splash.followed_id.store(process_id);
  splash.followed_process.store(duplicate);
}

void close_splash() {
  if (splash.thread == nullptr) return;
  win.SetEvent(splash.close_request);
  // A thread that is not gone in time keeps everything it may still use.
  if (win.WaitForSingleObject(splash.thread, splash_close_wait_ms) != WAIT_OBJECT_0) return;
  win.SetConsoleCtrlHandler(close_on_console_event, FALSE);
  // A request its thread did not take (it had closed by itself) must not close the next splash.
  win.WaitForSingleObject(splash.close_request, 0);
  win.CloseHandle(splash.thread);
  splash.thread = nullptr;
  if (splash.application_request != nullptr) {
    win.SetEnvironmentVariableW(splash_event_variable, nullptr);
    win.CloseHandle(splash.application_request);
    splash.application_request = nullptr;
  }
  if (const HANDLE followed = splash.followed_process.exchange(nullptr)) win.CloseHandle(followed);
  splash.followed_id.store(0);
}
