// The Windows side of system_error.h: GetLastError() codes.
#include "platform/system_error.h"

#include <windows.h>

#include <string>

#include "platform/windows/wide_text.h"

namespace onefile::platform {

SystemError SystemError::last() { return SystemError(::GetLastError()); }

bool SystemError::not_found() const { return code_ == ERROR_FILE_NOT_FOUND || code_ == ERROR_PATH_NOT_FOUND; }

bool SystemError::already_exists() const { return code_ == ERROR_FILE_EXISTS || code_ == ERROR_ALREADY_EXISTS; }

std::string SystemError::text() const {
  wchar_t* message = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code_), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text = length > 0 ? utf8_text(std::wstring_view(message, length)) : std::string();
  if (message != nullptr) ::LocalFree(message);
  // The system's texts end with a line break, which a one-line message must not hold.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return (text.empty() ? "system error" : text) + " (error " + std::to_string(code_) + ")";
}

}  // namespace onefile::platform
