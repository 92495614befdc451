// fatal_system_error lives apart from the rest of the diagnostics because it asks Windows for
// the error text; everything else in diag/ is portable.
#include <cstdio>
#include <cstdlib>

#include "diag/diag.h"
#include "diag/system_text.h"
#include "platform/platform.h"

// US English, so that reports read the same on every system that has English messages.
constexpr DWORD message_language = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 1033

void fatal_system_error(const char* message, std::uint32_t code) {
  char* text = nullptr;
  const DWORD length = win.FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, message_language, reinterpret_cast<char*>(&text), 0, nullptr);
  // Without a text for this code the line still carries the message and the code.
  const char* shown = "";
  if (length > 0 && text != nullptr) {
    strip_trailing_line_ends(text, length);
    shown = text;
  }
  std::fprintf(stderr, "%s ([Error %ld] %s)\n", message, static_cast<long>(static_cast<std::int32_t>(code)),
               shown);
  // The system's buffer is not released: the process ends here.
  std::exit(fatal_exit_status);
}
