// Fatal diagnostics: the only things the launcher ever prints.
//
// A failing step prints one line and ends the process on the spot; nothing is returned to a
// caller and nothing is cleaned up. Every reported failure ends with exit status 2, except a
// path spec that cannot be expanded, which ends with status 3. A violated internal bound ends
// with status 3 and no message at all ("ends silently", in this header and the others).
//
// Every message goes through write_message_line, which writes a path or spec whole whatever
// its characters: as characters on a console, as UTF-8 to a file or pipe.
//
// The status-3 ends never go through the C run time's abort(): in a GUI-subsystem program the
// run time that ships with Windows may answer abort() with a modal "Runtime Error" box, and an
// unattended run (a scheduled task, a service account, a build machine) would then never end,
// nor would the parent waiting for it. Wine shows no such box, so its tests cannot see the
// difference; they check that abort() is never reached.
//
// This header is free of Windows headers so that the portable parts of the launcher (the
// payload reader, the entry stream) also build natively on the host.
#pragma once

#include <cstddef>
#include <cstdint>

// Exit status of every reported failure. Status 1 belongs to a child whose exit status
// cannot be read, so failures of the launcher itself use 2.
constexpr int fatal_exit_status = 2;

// Exit status of the ends through end_process (a violated bound, a path spec that cannot be
// expanded): the status that abort() gives, kept although abort() is no longer used.
constexpr int abrupt_exit_status = 3;

// Writes `message` (ASCII, no line end) and a newline to standard output, then exit(2).
[[noreturn]] void fatal_error(const char* message);

// Writes "<message> ([Error <code>] <system text>)" and a newline to standard error, then
// exit(2). `code` is the GetLastError value read right after the failing call; it is printed
// as a signed 32-bit number. The system text is looked up in US English with trailing line
// ends removed; where it has inserts for a file ("%1 is not a valid Win32 application."), they
// read "the file", since no path is at hand.
[[noreturn]] void fatal_system_error(const char* message, std::uint32_t code);

// Writes "<before><path><after>" and a newline to standard error, then exit(2): a message that
// names a file or directory, such as "Error, failed to open '" path "' for writing.".
[[noreturn]] void fatal_path_error(const char* before, const wchar_t* path, const char* after);

// Writes "<before><path><after> ([Error <code>] <system text>)" and a newline to standard
// error, then exit(2), with the code and text as fatal_system_error gives them, and the text's
// inserts filled with `path`, the path the failing call was given.
[[noreturn]] void fatal_path_system_error(const char* before, const wchar_t* path, const char* after,
                                          std::uint32_t code);

// Writes "Error, couldn't runtime expand spec '<spec>'." and a newline to standard error,
// then ends the process with status 3 through end_process. `spec` is the path spec as written,
// not its expansion.
[[noreturn]] void spec_expansion_failed(const wchar_t* spec);

// An internal bound was violated (a copy that would overflow its buffer, a system result that
// cannot happen): ends the process with status 3 through end_process, printing nothing.
[[noreturn]] void bound_violated();

// Ends the process silently through bound_violated() unless `condition` holds.
inline void require_bound(bool condition) {
  if (!condition) bound_violated();
}

// The two streams a message goes to.
enum class message_stream { output, error };

// One piece of a message: ASCII text, or a UTF-16 text such as a path (exactly one is set).
struct message_piece {
  const char* ascii;
  const wchar_t* wide;
};

// Writes the `count` pieces (at most max_system_error_pieces), then " ([Error <code>] <system
// text>)", as one line to standard error and exit(2), with the code and text as
// fatal_system_error gives them and the text's inserts filled with `file` (the path the failing
// call was given; "the file" when null).
constexpr std::size_t max_system_error_pieces = 6;
[[noreturn]] void fatal_pieces_system_error(const message_piece* pieces, std::size_t count, const wchar_t* file,
                                            std::uint32_t code);

// Writes the `count` pieces and a line end to `stream` as one line, after the C streams are
// flushed (so that it follows whatever was printed before). Each build defines it for its
// platform: the launcher through the console or the stream's handle (diag/message_output.cpp),
// the native test builds through the C streams.
void write_message_line(message_stream stream, const message_piece* pieces, std::size_t count);

// Flushes every C stream, so that a message written just before is out, then ends this process
// at once with `status`: nothing of the C run time's or the loaded modules' shutdown runs, and
// nothing is shown. Each build defines it for its platform: the launcher through
// TerminateProcess on its own process (diag/process_end.cpp), the native test builds through
// _Exit.
[[noreturn]] void end_process(int status);
