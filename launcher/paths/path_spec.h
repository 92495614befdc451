// Path specs: path templates in which {KEYWORD} groups stand for values known at run time.
//
// Keywords (ASCII letters compared without regard to case):
//   TEMP, HOME, CACHE_DIR        user folders; trailing backslashes of the output are trimmed
//                                after them, so "{TEMP}\x" gives exactly one separator
//   PROGRAM, PROGRAM_BASE,       argument zero of the process, without ".exe",
//   PROGRAM_DIR                  or up to its last backslash
//   PID                          ZOBRIN_ONEFILE_PARENT when set (digits only), else the own id
//   COMPANY, PRODUCT, VERSION,   the launcher's build-time texts
//   FILE_VERSION, PRODUCT_VERSION
//   RANDOM, TIME_US, TIME        ZOBRIN_ONEFILE_RANDOM / _TIME_US / _START when set, else a
//                                fresh value that is exported under that variable at once, so
//                                every later expansion here and in started processes agrees
// There is no escape: "{" and "}" never reach the output.
#pragma once

#include <cstddef>

// Expands `spec` into `out` (`capacity` >= 1 units, NUL included). Returns true when the whole
// spec was expanded. Returns false (`out` then holds a part of the text) when a
// literal does not fit, the spec is malformed (path_spec_grammar.h), or a user
// folder cannot be obtained (for {TEMP} also: the temporary directory does not fit the room
// left). Ends the run silently when any other value does not fit, argument zero is missing,
// or ZOBRIN_ONEFILE_PARENT holds anything but digits. Prints nothing.
bool expand_path_spec(wchar_t* out, const wchar_t* spec, std::size_t capacity);
