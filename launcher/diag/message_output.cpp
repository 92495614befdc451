// write_message_line for the launcher: a console gets the message's characters as they are
// (WriteConsoleW), a file or pipe gets them as UTF-8 through the C stream, whose text mode ends
// the line with CR LF as before. The C run time's "%ls" in its default locale would instead
// drop everything of a path from its first character beyond Latin-1 on. Where the stream
// reaches nobody, a GUI launcher also shows the message in a dialog (diag/error_dialog.h).
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "diag/diag.h"
#include "diag/error_dialog.h"
#include "diag/trace.h"
#include "platform/platform.h"

namespace {

// Room for one piece's UTF-8 at a time: a path's longest form in UTF-8 is three bytes a unit.
constexpr int utf8_capacity = 3 * 32768;
char utf8[utf8_capacity];

void write_wide(std::FILE* stream, HANDLE console, const wchar_t* text) {
  const std::size_t length = std::wcslen(text);
  if (length == 0) return;
  if (console != nullptr) {
    DWORD written = 0;
    win.WriteConsoleW(console, text, static_cast<DWORD>(length), &written, nullptr);
    return;
  }
  // An unpaired surrogate becomes U+FFFD: the rest of the path still gets through.
  const int bytes =
      win.WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8, utf8_capacity, nullptr, nullptr);
  if (bytes > 0) std::fwrite(utf8, 1, static_cast<std::size_t>(bytes), stream);
}

// An ASCII piece: widened unit by unit for a console, written as it is otherwise.
void write_ascii(std::FILE* stream, HANDLE console, const char* text) {
  if (console == nullptr) {
    std::fputs(text, stream);
    return;
  }
  wchar_t wide[256];
  for (const char* at = text; *at != '\0';) {
    std::size_t count = 0;
    for (; count + 1 < sizeof wide / sizeof wide[0] && at[count] != '\0'; ++count)
      wide[count] = static_cast<unsigned char>(at[count]);
    wide[count] = L'\0';
    write_wide(stream, console, wide);
    at += count;
  }
}

}  // namespace

void write_message_line(message_stream which, const message_piece* pieces, std::size_t count) {
  std::FILE* stream = which == message_stream::output ? stdout : stderr;
  std::fflush(nullptr);
  const HANDLE handle = win.GetStdHandle(which == message_stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  const HANDLE console = handle != nullptr && handle != INVALID_HANDLE_VALUE && win.GetConsoleMode(handle, &mode) ? handle : nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    if (pieces[i].ascii != nullptr)
      write_ascii(stream, console, pieces[i].ascii);
    else
      write_wide(stream, console, pieces[i].wide);
  }
  write_ascii(stream, console, console != nullptr ? "\r\n" : "\n");
  std::fflush(stream);
  trace_reported_message(pieces, count);
  show_error_dialog_if_unread(handle, pieces, count);
}
