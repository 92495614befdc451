// A test program's console, for starting console programs in it as a shell would and reading
// what they show. Wine gives a console only to a program started from a terminal
// (tests/console/in_terminal.sh).
#pragma once

#include <windows.h>

#include <string>

// A handle to the console's input (L"CONIN$") or screen (L"CONOUT$") that started processes
// inherit; INVALID_HANDLE_VALUE when this program has no console.
HANDLE open_console(const wchar_t* name);

// Starts `executable` with the literal command line `command_line` (argument 0 included) in
// this console, its standard input `input` and its standard output and error `screen`, as a
// shell starts a console program; false when it cannot be started (GetLastError tells why).
bool start_in_console(const std::wstring& executable, std::wstring command_line, HANDLE input, HANDLE screen,
                      PROCESS_INFORMATION& started);

// Everything on `screen`, row after row (a line longer than a row continues on the next).
std::wstring screen_text(HANDLE screen);
