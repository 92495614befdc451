#include "parent/command_line.h"

#include <cwchar>

#include "diag/diag.h"
#include "process/own_path.h"
#include "platform/platform.h"

namespace {

bool needs_quotes(const wchar_t* argument) {
  return argument[0] == L'\0' || std::wcspbrk(argument, L" \t\n\v\"") != nullptr;
}

void append_unit(command_line_builder& line, wchar_t unit) {
  require_bound(line.used + 2 <= line.capacity);
  line.text[line.used++] = unit;
  line.text[line.used] = L'\0';
}

void append_units(command_line_builder& line, wchar_t unit, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) append_unit(line, unit);
}

// Backslashes are literal except in a run that ends at a double quote: there each one is
// doubled, and the quote gets one more backslash before it (the closing quote gets none).
void append_quoted(command_line_builder& line, const wchar_t* argument) {
  append_unit(line, L'"');
  for (const wchar_t* unit = argument;; ++unit) {
    std::size_t backslashes = 0;
    while (*unit == L'\\') {
      ++backslashes;
      ++unit;
    }
    if (*unit == L'\0') {
      append_units(line, L'\\', 2 * backslashes);
      append_unit(line, L'"');
      return;
    }
    if (*unit == L'"') {
      append_units(line, L'\\', 2 * backslashes + 1);
    } else {
      append_units(line, L'\\', backslashes);
    }
    append_unit(line, *unit);
  }
}

}  // namespace

command_line_builder start_command_line(wchar_t* text, std::size_t capacity) {
  require_bound(capacity >= 1);
  text[0] = L'\0';
  return {text, capacity, 0};
}

void append_argument(command_line_builder& line, const wchar_t* argument) {
  if (line.used > 0) append_unit(line, L' ');
  if (!needs_quotes(argument)) {
    for (const wchar_t* unit = argument; *unit != L'\0'; ++unit) append_unit(line, *unit);
    return;
  }
  append_quoted(line, argument);
}

void read_child_executable_path(wchar_t* path) { require_bound(read_own_module_path(path, path_capacity)); }

void build_child_command_line(const wchar_t* executable, wchar_t* text) {
  int argc = 0;
  wchar_t** argv = win.CommandLineToArgvW(win.GetCommandLineW(), &argc);
  // Without the split there is nothing to pass on faithfully.
  require_bound(argv != nullptr);
  command_line_builder line = start_command_line(text, command_line_capacity);
  if (argc > 0) argv[0] = const_cast<wchar_t*>(executable);
  for (int i = 0; i < argc; ++i) append_argument(line, argv[i]);
}
