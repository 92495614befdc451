#include "diag/trace.h"

#include <cstdlib>
#include <cwchar>

#include "platform/platform.h"

bool trace_on = false;

namespace {

// Where the lines go and what each starts with. Process-wide: every thread that decides
// something (the main thread, the sweep's, the cache check's) writes through it.
struct trace_sink {
  SRWLOCK lock = SRWLOCK_INIT;  // one line at a time through `line` and `utf8`
  HANDLE handle = nullptr;      // standard error or the trace file
  bool to_file = false;         // `handle` is the trace file
  bool console = false;         // `handle` is a console: the line goes as characters
  const char* role = "launcher";
  std::uint64_t elapsed_at_start = 0;  // 100 ns units from the process's creation to start_trace
  LARGE_INTEGER counter_at_start = {};
  LARGE_INTEGER frequency = {};
  wchar_t* line = nullptr;  // trace_line_capacity units
  char* utf8 = nullptr;     // 3 bytes a unit: the longest UTF-8 form of the line
};

trace_sink sink;

constexpr wchar_t trace_variable[] = L"ZOBRIN_ONEFILE_TRACE";

// What the variable's value selects.
constexpr wchar_t standard_error_value[] = L"1";
constexpr wchar_t off_value[] = L"0";

// The line being written: `used` units of sink.line, of which the last few are kept for the
// cut marker and the line end.
struct line_writer {
  std::size_t used = 0;
  bool cut = false;

  static constexpr std::size_t reserve = 6;  // "...", CR, LF, NUL

  void unit(wchar_t value) {
    if (used + reserve >= trace_line_capacity) {
      cut = true;
      return;
    }
    sink.line[used++] = value;
  }
  void ascii(const char* text) {
    for (; *text != '\0'; ++text) unit(static_cast<unsigned char>(*text));
  }
  void wide(const wchar_t* text) {
    if (text == nullptr) return ascii("(none)");
    for (; *text != L'\0'; ++text) unit(*text);
  }
  void number(std::uint64_t value) {
    wchar_t digits[20];
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) unit(digits[--count]);
  }
  void hex(std::uint32_t value) {
    ascii("0x");
    for (int shift = 28; shift >= 0; shift -= 4) unit(L"0123456789ABCDEF"[(value >> shift) & 15]);
  }  // `time` in 100 ns units as milliseconds to a tenth.
  void milliseconds(std::uint64_t time) {
    const std::uint64_t tenths = time / 1000;
    number(tenths / 10);
    unit(L'.');
    number(tenths % 10);
    ascii(" ms");
  }
};

// 100 ns units since the process was created.
std::uint64_t elapsed_since_creation() {
  LARGE_INTEGER now = {};
  win.QueryPerformanceCounter(&now);
  const std::uint64_t ticks = static_cast<std::uint64_t>(now.QuadPart - sink.counter_at_start.QuadPart);
  const auto frequency = static_cast<std::uint64_t>(sink.frequency.QuadPart);
  if (frequency == 0) return sink.elapsed_at_start;
  return sink.elapsed_at_start + ticks / frequency * 10000000 + ticks % frequency * 10000000 / frequency;
}

void write_line(std::size_t length) {
  DWORD written = 0;
  if (sink.console) {
    win.WriteConsoleW(sink.handle, sink.line, static_cast<DWORD>(length), &written, nullptr);
    return;
  }
  const int bytes = win.WideCharToMultiByte(CP_UTF8, 0, sink.line, static_cast<int>(length), sink.utf8,
                                            static_cast<int>(3 * trace_line_capacity), nullptr, nullptr);
  if (bytes > 0) win.WriteFile(sink.handle, sink.utf8, static_cast<DWORD>(bytes), &written, nullptr);
}

// Opens the sink that the variable's `value` (set, and not "0") selects; leaves
// sink.handle null when it cannot be opened.
void open_sink(const wchar_t* value) {
  if (std::wcscmp(value, standard_error_value) == 0) {
    sink.handle = win.GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    sink.console = sink.handle != nullptr && win.GetConsoleMode(sink.handle, &mode);
    return;
  }
  // Appended to by every process of the run at once: each write lands whole at the end.
  sink.handle = win.CreateFileW(value, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (sink.handle == INVALID_HANDLE_VALUE) sink.handle = nullptr;
  sink.to_file = sink.handle != nullptr;
}

}  // namespace

void start_trace() {
  // Unset: this one call is all the trace costs. Set: its value, of any length the system keeps.
  const DWORD needed = win.GetEnvironmentVariableW(trace_variable, nullptr, 0);
  if (needed == 0) return;
  auto* value = static_cast<wchar_t*>(std::malloc(needed * sizeof(wchar_t)));
  if (value != nullptr && win.GetEnvironmentVariableW(trace_variable, value, needed) + 1 == needed &&
      std::wcscmp(value, off_value) != 0)
    open_sink(value);
  std::free(value);
  if (sink.handle == nullptr) return;
  sink.line = static_cast<wchar_t*>(std::malloc(trace_line_capacity * sizeof(wchar_t)));
  sink.utf8 = static_cast<char*>(std::malloc(3 * trace_line_capacity));
  if (sink.line == nullptr || sink.utf8 == nullptr) return;
  FILETIME creation, exited, kernel, user;
  FILETIME now;
  win.GetSystemTimeAsFileTime(&now);
  win.QueryPerformanceFrequency(&sink.frequency);
  win.QueryPerformanceCounter(&sink.counter_at_start);
  if (win.GetProcessTimes(win.GetCurrentProcess(), &creation, &exited, &kernel, &user)) {
    const auto value_of = [](const FILETIME& time) {
      return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    if (value_of(now) > value_of(creation)) sink.elapsed_at_start = value_of(now) - value_of(creation);
  }
  trace_on = true;
}

std::uint64_t trace_clock() { return trace_on ? elapsed_since_creation() : 0; }

void set_trace_role(const char* role) { sink.role = role; }

void write_trace_line(const trace_piece* pieces, std::size_t count) {
  if (!trace_on) return;
  const exclusive_hold guard(sink.lock);
  line_writer line;
  line.ascii("zobrin-onefile ");
  line.number(win.GetCurrentProcessId());
  line.unit(L' ');
  line.ascii(sink.role);
  line.unit(L' ');
  const std::uint64_t now = elapsed_since_creation();
  line.milliseconds(now);
  line.ascii(": ");
  for (std::size_t i = 0; i < count; ++i) {
    const trace_piece& piece = pieces[i];
    switch (piece.what) {
      case trace_piece::kind::ascii: line.ascii(piece.ascii); break;
      case trace_piece::kind::wide: line.wide(piece.wide); break;
      case trace_piece::kind::number: line.number(piece.number); break;
      case trace_piece::kind::hex: line.hex(static_cast<std::uint32_t>(piece.number)); break;
      case trace_piece::kind::since: line.milliseconds(now > piece.number ? now - piece.number : 0); break;
    }
  }
  std::size_t length = line.used;
  if (line.cut) {
    for (const wchar_t unit : {L'.', L'.', L'.'}) sink.line[length++] = unit;
  }
  sink.line[length++] = L'\r';
  sink.line[length++] = L'\n';
  write_line(length);
}

void trace_reported_message(const message_piece* pieces, std::size_t count) {
  if (!trace_on || !sink.to_file) return;
  trace_piece line[12];
  line[0] = "reported: ";
  std::size_t used = 1;
  for (std::size_t i = 0; i < count && used < sizeof line / sizeof line[0]; ++i)
    line[used++] = pieces[i].ascii != nullptr ? trace_piece(pieces[i].ascii) : trace_piece(pieces[i].wide);
  write_trace_line(line, used);
}
