#include "diag/error_dialog.h"

#include <winioctl.h>

#include "platform/platform.h"

namespace {

// The dialog's title, or null while no dialog is allowed. Set once on the main thread before
// anything that can fail after it; read by whichever thread reports.
const wchar_t* dialog_title = nullptr;

// The message's text for the box: a path's longest form and the message around it.
constexpr std::size_t dialog_text_capacity = 32768 + 1024;
wchar_t dialog_text[dialog_text_capacity];

// Appends `text` (ASCII when `ascii`, else UTF-16) at `used`, cutting what does not fit.
void append(const char* ascii, const wchar_t* wide, std::size_t& used) {
  for (std::size_t i = 0; used + 1 < dialog_text_capacity; ++i) {
    const wchar_t unit = ascii != nullptr ? static_cast<unsigned char>(ascii[i]) : wide[i];
    if (unit == L'\0') break;
    dialog_text[used++] = unit;
  }
  dialog_text[used] = L'\0';
}

bool on_interactive_window_station() {
  const HWINSTA station = win.GetProcessWindowStation();
  USEROBJECTFLAGS flags = {};
  DWORD needed = 0;
  return station != nullptr && win.GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed) &&
         (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace

void allow_error_dialog(const wchar_t* title) { dialog_title = title; }

bool stream_reaches_someone(HANDLE stream) {
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  switch (win.GetFileType(stream)) {
    case FILE_TYPE_DISK:
    case FILE_TYPE_PIPE:
      return true;
    case FILE_TYPE_CHAR: {
      // A console, or the NUL device: output sent there on purpose (">nul") is no output lost.
      if (win.GetConsoleMode(stream, &mode)) return true;
      IO_STATUS_BLOCK status = {};
      FILE_FS_DEVICE_INFORMATION device = {};
      return NT_SUCCESS(win.NtQueryVolumeInformationFile(stream, &status, &device, sizeof device, FileFsDeviceInformation)) &&
             device.DeviceType == FILE_DEVICE_NULL;
    }
    default:
      return false;
  }
}

void show_error_dialog_if_unread(HANDLE stream, const message_piece* pieces, std::size_t count) {
  if (dialog_title == nullptr || stream_reaches_someone(stream) || !on_interactive_window_station()) return;
  std::size_t used = 0;
  for (std::size_t i = 0; i < count; ++i) append(pieces[i].ascii, pieces[i].wide, used);
  win.MessageBoxW(nullptr, dialog_text, dialog_title, MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}
