// Fatal diagnostics: the only things the launcher ever prints.
//
// A failing step prints one line and ends the process on the spot; nothing is returned to a
// caller and nothing is cleaned up. Every reported failure ends with exit status 2, except a
// path spec that cannot be expanded, which ends through abort(). Violated internal bounds end
// through abort() without any message.
//
// This header is free of Windows headers so that the portable parts of the launcher (the
// payload reader, the entry stream, the pure text logic) also build natively on the host.
#pragma once

#include <cstdint>

// Exit status of every reported failure. Status 1 belongs to a child whose exit status
// cannot be read, so failures of the launcher itself use 2.
constexpr int fatal_exit_status = 2;

// Writes `message` (ASCII, no line end) and a newline to standard output, then exit(2).
[[noreturn]] void fatal_error(const char* message);

// Writes "<message> ([Error <code>] <system text>)" and a newline to standard error, then
// exit(2). `code` is the GetLastError value read right after the failing call; it is printed
// as a signed 32-bit number. The system text is looked up in US English with trailing line
// ends removed.
[[noreturn]] void fatal_system_error(const char* message, std::uint32_t code);

// Writes "Error, couldn't runtime expand spec '<spec>'." and a newline to standard error,
// then abort(). `spec` is the path spec as written, not its expansion.
[[noreturn]] void spec_expansion_failed(const wchar_t* spec);

// An internal bound was violated (a copy that would overflow its buffer, a system result that
// cannot happen): abort() with no message of the launcher's own.
[[noreturn]] void bound_violated();

// Aborts through bound_violated() unless `condition` holds.
inline void require_bound(bool condition) {
  if (!condition) bound_violated();
}
