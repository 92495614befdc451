// end_process and write_message_line for the native build of the launcher's portable parts:
// the same immediate end with the same status, and the same lines through the C streams,
// without Windows. The portable parts print no wide text, so a wide piece is written unit by
// unit as far as it is ASCII.
#include <cstdio>
#include <cstdlib>

#include "diag/diag.h"

void end_process(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

void write_message_line(message_stream stream, const message_piece* pieces, std::size_t count) {
  std::FILE* file = stream == message_stream::output ? stdout : stderr;
  for (std::size_t i = 0; i < count; ++i) {
    if (pieces[i].ascii != nullptr) {
      std::fputs(pieces[i].ascii, file);
      continue;
    }
    for (const wchar_t* unit = pieces[i].wide; *unit != L'\0'; ++unit) std::fputc(*unit < 0x80 ? static_cast<char>(*unit) : '?', file);
  }
  std::fputc('\n', file);
  std::fflush(file);
}
