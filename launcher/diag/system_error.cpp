// The messages that carry a system error: they ask Windows for the error's text, so they live
// apart from the portable rest of diag/.
#include <cstdlib>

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

// Writes the pieces, then " ([Error <code>] <system text>)", as one line to standard error and
// ends the process with status 2.
[[noreturn]] void fail_with_system_text(const message_piece* pieces, std::size_t count, std::uint32_t code) {
  char* text = nullptr;
  const DWORD length = win.FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
      message_language, reinterpret_cast<char*>(&text), 0, nullptr);
  // Without a text for this code the line still carries the message and the code.
  const char* shown = "";
  if (length > 0 && text != nullptr) {
    strip_trailing_line_ends(text, length);
    shown = text;
  }
  wchar_t code_text[12];
  signed_code_text(code, code_text);
  message_piece line[8];
  std::size_t used = 0;
  for (std::size_t i = 0; i < count; ++i) line[used++] = pieces[i];
  line[used++] = {" ([Error ", nullptr};
  line[used++] = {nullptr, code_text};
  line[used++] = {"] ", nullptr};
  line[used++] = {shown, nullptr};
  line[used++] = {")", nullptr};
  write_message_line(message_stream::error, line, used);
  // The system's buffer is not released: the process ends here.
  std::exit(fatal_exit_status);
}

}  // namespace

void fatal_system_error(const char* message, std::uint32_t code) {
  const message_piece pieces[] = {{message, nullptr}};
  fail_with_system_text(pieces, 1, code);
}

void fatal_path_system_error(const char* before, const wchar_t* path, const char* after, std::uint32_t code) {
  const message_piece pieces[] = {{before, nullptr}, {nullptr, path}, {after, nullptr}};
  fail_with_system_text(pieces, 3, code);
}
