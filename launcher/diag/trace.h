// The trace: one line for every decision a launcher makes, for whoever must find out afterwards
// why a run went as it did (where it unpacked, what it swept, why a cache was repaired).
//
// ZOBRIN_ONEFILE_TRACE=1 writes the trace to standard error; any other value except "0" names a
// file that the trace is appended to (a GUI launcher's standard error usually reaches nobody).
// The variable is read once, by start_trace; unset, that read is all the trace costs, and every
// trace() after it is one test of a flag. The application and what it starts inherit the
// variable, so a child's lines, and those of a launcher that the application starts, join the
// same trace: each line names its process and role. A file that cannot be opened leaves the
// trace off; the run itself is never changed by it.
//
// A line: "zobrin-onefile <pid> <role> <ms> ms: <text>", the milliseconds counted from the
// process's creation (to a tenth), each line written whole with one call, so that the lines of
// threads and processes that share the sink never interleave within a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "diag/diag.h"

// A number to be written in hexadecimal ("0x" and eight digits): exit statuses, NTSTATUS codes.
struct trace_hex {
  std::uint32_t value;
};

// The time since `start` (a trace_clock reading), written as milliseconds to a tenth.
struct trace_since {
  std::uint64_t start;
};

// One piece of a trace line: ASCII text, a UTF-16 text (a path; null writes "(none)"), an
// unsigned number in decimal, a trace_hex or a trace_since.
struct trace_piece {
  enum class kind : unsigned char { ascii, wide, number, hex, since };
  kind what;
  union {
    const char* ascii;
    const wchar_t* wide;
    std::uint64_t number;
  };
  trace_piece() : what(kind::ascii), ascii("") {}
  trace_piece(const char* text) : what(kind::ascii), ascii(text) {}
  trace_piece(const wchar_t* text) : what(kind::wide), wide(text) {}
  trace_piece(wchar_t* text) : what(kind::wide), wide(text) {}
  template <typename Number, typename = std::enable_if_t<std::is_integral_v<Number>>>
  trace_piece(Number value) : what(kind::number), number(static_cast<std::uint64_t>(value)) {}
  trace_piece(trace_hex value) : what(kind::hex), number(value.value) {}
  trace_piece(trace_since value) : what(kind::since), number(value.start) {}
};

// Whether a trace is being written. Set once by start_trace, before any other thread starts,
// and read by every thread that traces.
extern bool trace_on;

// Reads ZOBRIN_ONEFILE_TRACE and opens the trace's sink. Called once, first thing in a run.
void start_trace();

// 100 ns units since the process was created, for a trace_since; 0 when no trace is written.
std::uint64_t trace_clock();

// Names the role that the following lines carry ("parent", "child", "cached"; until then
// "launcher"). `role` must live as long as the process.
void set_trace_role(const char* role);

// Writes the pieces as one trace line. Lines longer than the line buffer (trace_line_capacity
// units) are cut there and end with "...".
void write_trace_line(const trace_piece* pieces, std::size_t count);

// Writes a fatal message's pieces (diag/diag.h) as a trace line, "reported: <message>", when the
// trace goes to a file: there it would otherwise lack how the run ended (a GUI launcher's
// message may reach only a dialog). A trace on standard error has the message right there.
void trace_reported_message(const message_piece* pieces, std::size_t count);

// Writes one trace line when the trace is on.
inline void trace(std::initializer_list<trace_piece> pieces) {
  if (trace_on) write_trace_line(pieces.begin(), pieces.size());
}

// Capacity of one line's text in UTF-16 units: room for several of the longest paths.
constexpr std::size_t trace_line_capacity = 3 * 32768;
