/*
 * Opens console handles that child processes inherit, starts a program with its standard streams
 * on them, and reads back the characters on a screen buffer.
 */
#include "console_session.h"

HANDLE open_console(const wchar_t* name) {
  // Inheritable, so that programs started by start_in_console receive these handles.
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                     OPEN_EXISTING, 0, nullptr);
}

bool start_in_console(const std::wstring& executable, std::wstring command_line, HANDLE input, HANDLE screen,
                      PROCESS_INFORMATION& started) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = screen;
  startup.hStdError = screen;
  // Cleared first, so that a failed start leaves no stale handles for the caller.
  started = {};
  return CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &started) != 0;
}

std::wstring screen_text(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen, &info)) return {};
  // One character per cell: an 80 by 300 buffer reads 24000 characters, then is trimmed to what
  // was read.
  std::wstring text(static_cast<std::size_t>(info.dwSize.X) * info.dwSize.Y, L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(screen, text.data(), static_cast<DWORD>(text.size()), {0, 0}, &read);
  text.resize(read);
  return text;
}
