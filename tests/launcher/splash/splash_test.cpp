// The splash without a display, through the call table: the window's creation and its
// updates are recorded instead of shown (tests/gui/gui_screen_test.sh looks at the real one).
// The picture is decoded by the real Imaging Component, the progress line is read from the
// bitmap each update hands to the window, and a console event, which Wine cannot send to a
// process without a terminal, comes from calling the handler that the splash registered. Each
// test shows at most one splash and closes it again (close_splash lets go of everything), so
// the tests run in any order, in one process or in several.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "splash/progress_line.h"
#include "splash/splash.h"
#include "platform/platform.h"

namespace {

TEST(ProgressLine, LengthByTable) {
  struct row {
    std::uint64_t written, total;
    std::uint32_t width, length;
  };
  const row rows[] = {
      {0, 100, 400, 0},     {50, 100, 400, 200},  {99, 100, 400, 396},  {100, 100, 400, 400},
      {150, 100, 400, 400},  // written beyond the total (a repair's rewrite) stays full
      {7, 0, 400, 0},        // no total: nothing to measure
      {1ull << 62, 1ull << 63, 2048, 1024},  // totals beyond 32 bits
      {(1ull << 63) - 1, 1ull << 63, 2048, 2047},
  };
  for (const row& r : rows)
    EXPECT_EQ(progress_line_length(r.written, r.total, r.width), r.length) << r.written << " of " << r.total;
}

std::vector<unsigned char> splash_picture_bytes() {
  std::ifstream file(ZOBRIN_SPLASH_PICTURE, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

const HWND fake_window = reinterpret_cast<HWND>(0x5A5A0);
constexpr std::uint32_t line_colour = 0xFF2F80EDu;

// What the recorded window saw, reset for each test (Splash::SetUp).
std::atomic<int> updates{0};
std::atomic<int> line_pixels{-1};  // of the last update, in the picture's bottom row
std::atomic<bool> thread_done{false};
std::atomic<PHANDLER_ROUTINE> registered_handler{nullptr};

BOOL WINAPI record_update(HWND window, HDC, POINT*, SIZE* size, HDC source, POINT*, COLORREF, BLENDFUNCTION*, DWORD) {
  if (window != fake_window || size == nullptr) return FALSE;
  DIBSECTION section = {};
  if (GetObjectW(GetCurrentObject(source, OBJ_BITMAP), sizeof section, &section) != sizeof section) return FALSE;
  const auto* bottom = static_cast<const std::uint32_t*>(section.dsBm.bmBits) + (size->cy - 1) * size->cx;
  int count = 0;
  for (LONG x = 0; x < size->cx; ++x) count += bottom[x] == line_colour;
  line_pixels = count;
  ++updates;
  return TRUE;
}

// Shows the splash with its window recorded, its progress line following `written`; `total` is
// the unpacked size.
void show_recorded_splash(const std::vector<unsigned char>& picture, std::uint64_t total,
                          const std::atomic<std::uint64_t>& written) {
  win.RegisterClassExW = [](const WNDCLASSEXW*) -> ATOM { return 1; };
  win.CreateWindowExW = [](DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) {
    return fake_window;
  };
  win.UpdateLayeredWindow = record_update;
  win.EnumWindows = [](WNDENUMPROC, LPARAM) -> BOOL { return TRUE; };
  win.SetConsoleCtrlHandler = [](PHANDLER_ROUTINE handler, BOOL add) -> BOOL {
    registered_handler = add ? handler : nullptr;
    return TRUE;
  };
  win.CoUninitialize = [] {
    thread_done = true;
    real_windows_api.CoUninitialize();
  };
  show_splash(picture.data(), picture.size(), total, L"Splash under test", written);
}

bool eventually(const std::atomic<bool>& flag) {
  for (int i = 0; i < 200 && !flag; ++i) Sleep(10);
  return flag;
}

// Every test starts from nothing recorded, and ends with its splash closed and the call table
// as it found it.
class Splash : public testing::Test {
 protected:
  void SetUp() override {
    updates = 0;
    line_pixels = -1;
    thread_done = false;
    registered_handler = nullptr;
  }
  void TearDown() override {
    close_splash();
    win = table_before;
  }

  const windows_api table_before = win;
  std::atomic<std::uint64_t> written{0};  // what the progress line follows
};

TEST_F(Splash, TheLineFollowsTheBytesWrittenAndAConsoleEventClosesIt) {
  const std::vector<unsigned char> picture = splash_picture_bytes();
  ASSERT_FALSE(picture.empty());
  show_recorded_splash(picture, 1000, written);
  for (int i = 0; i < 300 && updates == 0; ++i) Sleep(10);
  ASSERT_GT(updates.load(), 0) << "the picture was never shown";
  EXPECT_EQ(line_pixels.load(), 0);

  written = 250;
  for (int i = 0; i < 100 && line_pixels != 100; ++i) Sleep(10);
  EXPECT_EQ(line_pixels.load(), 100) << "a quarter of the 400 pixels";
  written = 1000;
  for (int i = 0; i < 100 && line_pixels != 400; ++i) Sleep(10);
  EXPECT_EQ(line_pixels.load(), 400);

  Sleep(200);
  EXPECT_FALSE(thread_done.load()) << "the splash closed by itself";
  const PHANDLER_ROUTINE handler = registered_handler;
  ASSERT_NE(handler, nullptr);
  BOOL passed_on = TRUE;
  std::thread([&] { passed_on = handler(CTRL_CLOSE_EVENT); }).join();
  EXPECT_FALSE(passed_on) << "the event must reach the next handler";
  EXPECT_TRUE(eventually(thread_done)) << "the splash did not close";
}

TEST_F(Splash, TheFollowedProcessEndingClosesIt) {
  show_recorded_splash(splash_picture_bytes(), 1000, written);
  PROCESS_INFORMATION started = {};
  STARTUPINFOW startup = {sizeof startup};
  wchar_t command[] = L"cmd.exe /c exit 0";
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                             &started));
  splash_follows(started.hProcess, started.dwProcessId);
  Sleep(300);
  EXPECT_FALSE(thread_done.load()) << "closed while the process was still there";
  ResumeThread(started.hThread);
  EXPECT_TRUE(eventually(thread_done)) << "the splash outlived the process it follows";
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
}

// Closing lets go of the application's event and its variable and of the console handler, and
// a splash shown afterwards starts afresh: it is not closed by the request that closed the one
// before.
TEST_F(Splash, ClosingLetsGoOfWhatTheSplashHeld) {
  const std::vector<unsigned char> picture = splash_picture_bytes();
  show_recorded_splash(picture, 1000, written);
  EXPECT_GT(GetEnvironmentVariableW(splash_event_variable, nullptr, 0), 0u);
  EXPECT_NE(registered_handler.load(), nullptr);
  for (int i = 0; i < 300 && updates == 0; ++i) Sleep(10);
  close_splash();
  EXPECT_TRUE(thread_done.load());
  EXPECT_EQ(GetEnvironmentVariableW(splash_event_variable, nullptr, 0), 0u);
  EXPECT_EQ(registered_handler.load(), nullptr);

  SetUp();
  show_recorded_splash(picture, 1000, written);
  for (int i = 0; i < 300 && updates == 0; ++i) Sleep(10);
  EXPECT_GT(updates.load(), 0) << "the next splash was never shown";
  Sleep(200);
  EXPECT_FALSE(thread_done.load()) << "the next splash closed at once";
}

TEST_F(Splash, WithoutAPictureNothingHappens) {
  win.CreateThread = [](LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD) -> HANDLE {
    ADD_FAILURE() << "a thread was started";
    return nullptr;
  };
  win.LoadLibraryExW = [](LPCWSTR name, HANDLE, DWORD) -> HMODULE {
    ADD_FAILURE() << "a library was loaded";
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  };
  show_splash(nullptr, 0, 1000, L"none", written);
  splash_follows(GetCurrentProcess(), GetCurrentProcessId());
  close_splash();
  EXPECT_EQ(GetEnvironmentVariableW(splash_event_variable, nullptr, 0), 0u);
}

}  // namespace
