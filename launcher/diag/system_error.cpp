// The messages that carry a system error: they ask Windows for the error's text, so they live
// apart from the portable rest of diag/.
#include <cstdlib>
#include <cstring>

#include "diag/diag.h"
#include "diag/system_text.h"
#include "platform/platform.h"

namespace {

// US English, so that reports read the same on every system that has English messages.
constexpr DWORD message_language = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 1033

// `code` as a signed 32-bit decimal number, as Windows shows HRESULT-like codes, into `text`.
void signed_code_text(std::uint32_t code, wchar_t (&text)[12]) {
  const auto value = static_cast<std::int64_t>(static_cast<std::int32_t>(code));
  std::uint64_t magnitude = value < 0 ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
  wchar_t digits[11];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t at = 0;
  if (value < 0) text[at++] = L'-';
  while (count > 0) text[at++] = digits[--count];
  text[at] = L'\0';
}

// Adds the system's `text` to `line` as pieces, each insert in it ("%1", "%2!s!") replaced by
// `file`: the text is cut at its inserts, with NULs written over their '%'. Inserts beyond
// the room of `line` stay as they are.
void add_system_text(char* text, const wchar_t* file, message_piece* line, std::size_t& used, std::size_t capacity) {
  const message_piece insert = file != nullptr ? message_piece{nullptr, file} : message_piece{"the file", nullptr};
  char* piece = text;
  for (char* at = text; *at != '\0'; ++at) {
    if (at[0] != '%' || at[1] < '1' || at[1] > '9' || used + 3 > capacity) continue;
    *at++ = '\0';
    line[used++] = {piece, nullptr};
    line[used++] = insert;
    while (at[1] >= '0' && at[1] <= '9') ++at;
    if (at[1] == '!') {
      char* const format_end = std::strchr(at + 2, '!');
      if (format_end != nullptr) at = format_end;
    }
    piece = at + 1;
  }
  line[used++] = {piece, nullptr};
}

}  // namespace

void fatal_pieces_system_error(const message_piece* pieces, std::size_t count, const wchar_t* file, std::uint32_t code) {
  require_bound(count <= max_system_error_pieces);
  char* text = nullptr;
  const DWORD length = win.FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
      message_language, reinterpret_cast<char*>(&text), 0, nullptr);
  // Without a text for this code the line still carries the message and the code.
  char no_text[] = "";
  if (length > 0 && text != nullptr)
    strip_trailing_line_ends(text, length);
  else
    text = no_text;
  wchar_t code_text[12];
  signed_code_text(code, code_text);
  // The pieces, four around the code, the system text cut at up to eight inserts, and ")".
  constexpr std::size_t line_capacity = max_system_error_pieces + 4 + 17 + 1;
  message_piece line[line_capacity];
  std::size_t used = 0;
  for (std::size_t i = 0; i < count; ++i) line[used++] = pieces[i];
  line[used++] = {" ([Error ", nullptr};
  line[used++] = {nullptr, code_text};
  line[used++] = {"] ", nullptr};
  add_system_text(text, file, line, used, line_capacity - 1);
  line[used++] = {")", nullptr};
  write_message_line(message_stream::error, line, used);
  // The system's buffer is not released: the process ends here.
  std::exit(fatal_exit_status);
}

void fatal_system_error(const char* message, std::uint32_t code) {
  const message_piece pieces[] = {{message, nullptr}};
  fatal_pieces_system_error(pieces, 1, nullptr, code);
}

void fatal_path_system_error(const char* before, const wchar_t* path, const char* after, std::uint32_t code) {
  const message_piece pieces[] = {{before, nullptr}, {nullptr, path}, {after, nullptr}};
  fatal_pieces_system_error(pieces, 3, path, code);
}
