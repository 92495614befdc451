// Building the expected output of a launcher run as GoogleTest regular expressions: the
// system's text for an error code, and any text taken literally.
#pragma once

#include <windows.h>

#include <string>

// The system's text for `code` as the launcher prints it: English, line ends stripped.
inline std::string system_text(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                          FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                      nullptr, code, 1033, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string stripped(text ? text : "", length);
  LocalFree(text);
  while (!stripped.empty() && (stripped.back() == '\r' || stripped.back() == '\n')) stripped.pop_back();
  return stripped;
}

// Escapes `text` for GoogleTest's regular expressions.
inline std::string literal(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}
