// When the error dialog is shown, through the call table: a stream that reaches someone (a
// file, a pipe, a console, the NUL device) shows none, and neither does a process on a window
// station that is not interactive (a service, a non-interactive session), which Wine cannot
// make: under Wine every process reports WSF_VISIBLE. The dialog itself, and the launchers that show it, are
// seen on a virtual display (tests/gui/gui_screen_test.sh).
#include <gtest/gtest.h>

#include <string>

#include "diag/error_dialog.h"

#include <winioctl.h>

#include "win_override.h"

namespace {

struct shown_box {
  int count = 0;
  std::wstring text;
  std::wstring title;
  UINT flags = 0;
} box;

int WINAPI record_box(HWND, LPCWSTR text, LPCWSTR title, UINT flags) {
  ++box.count;
  box.text = text;
  box.title = title;
  box.flags = flags;
  return IDOK;
}

DWORD station_flags = WSF_VISIBLE;
BOOL WINAPI report_station(HANDLE, int index, PVOID info, DWORD size, LPDWORD needed) {
  if (index != UOI_FLAGS || size < sizeof(USEROBJECTFLAGS)) return FALSE;
  *static_cast<USEROBJECTFLAGS*>(info) = {FALSE, FALSE, station_flags};
  *needed = sizeof(USEROBJECTFLAGS);
  return TRUE;
}

const message_piece pieces[] = {{"Error, failed to open '", nullptr}, {nullptr, L"C:\\\u041f\u0440\u0438\\a.txt"},
                                {"' for writing.", nullptr}};

TEST(ErrorDialog, StreamsThatReachSomeone) {
  const HANDLE file = CreateFileW(L"error_dialog_test.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  const HANDLE device = CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(stream_reaches_someone(file));
  EXPECT_TRUE(stream_reaches_someone(write_end));
  EXPECT_FALSE(stream_reaches_someone(nullptr));
  EXPECT_FALSE(stream_reaches_someone(INVALID_HANDLE_VALUE));
  // ">nul 2>&1" in a script discards the output on purpose: no dialog holds the script.
  EXPECT_TRUE(stream_reaches_someone(device)) << "the NUL device";
  {
    // Another character device that is no console (a serial port, say) reaches nobody; Wine gives
    // no such device, so NUL stands in for one through the call table.
    const auto other_device = override_win(
        win.NtQueryVolumeInformationFile, [](HANDLE, PIO_STATUS_BLOCK, PVOID information, ULONG, FS_INFORMATION_CLASS) -> NTSTATUS {
          static_cast<FILE_FS_DEVICE_INFORMATION*>(information)->DeviceType = FILE_DEVICE_SERIAL_PORT;
          return 0;
        });
    EXPECT_FALSE(stream_reaches_someone(device));
    // Wine gives a process without a terminal no console: a console is told by its mode.
    const auto console = override_win(win.GetConsoleMode, [](HANDLE, LPDWORD mode) -> BOOL {
      *mode = ENABLE_PROCESSED_OUTPUT;
      return TRUE;
    });
    EXPECT_TRUE(stream_reaches_someone(device));
  }
  CloseHandle(device);
  CloseHandle(read_end);
  CloseHandle(write_end);
  CloseHandle(file);
}

TEST(ErrorDialog, ShownOnlyWhenAllowedUnreadAndOnAnInteractiveStation) {
  const auto boxes = override_win(win.MessageBoxW, record_box);
  const auto station = override_win(win.GetUserObjectInformationW, report_station);
  HANDLE read_end = nullptr;
  HANDLE pipe = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &pipe, nullptr, 0));

  show_error_dialog_if_unread(nullptr, pieces, 3);
  EXPECT_EQ(box.count, 0) << "not allowed (a console launcher, or built with --no-error-dialog)";

  allow_error_dialog(L"My Product");
  show_error_dialog_if_unread(pipe, pieces, 3);
  EXPECT_EQ(box.count, 0) << "the stream reaches someone";
  station_flags = 0;
  show_error_dialog_if_unread(nullptr, pieces, 3);
  EXPECT_EQ(box.count, 0) << "a window station that is not interactive";

  station_flags = WSF_VISIBLE;
  show_error_dialog_if_unread(nullptr, pieces, 3);
  ASSERT_EQ(box.count, 1);
  EXPECT_EQ(box.text, L"Error, failed to open 'C:\\\u041f\u0440\u0438\\a.txt' for writing.");
  EXPECT_EQ(box.title, L"My Product");
  EXPECT_EQ(box.flags & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  CloseHandle(read_end);
  CloseHandle(pipe);
}

}  // namespace
