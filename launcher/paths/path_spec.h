// Expanding path specs (path_spec_grammar.h) into paths, with the values of this run.
//
// Keywords:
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
#pragma once

#include <cstddef>

#include "config/build_config.h"

// What the keywords' values come from besides the system and the environment: the build's
// texts and the process's argument zero. Either may be null for a spec that names none of
// their keywords (the run ends silently if one is needed and missing).
struct spec_context {
  const build_configuration* config;
  const wchar_t* argument_zero;
};

// Expands `spec` into `out` (`capacity` >= 1 units, NUL included). Returns true when the whole
// spec was expanded. Returns false (`out` then holds a part of the text) when a literal does
// not fit, the spec is malformed (path_spec_grammar.h), or a user folder cannot be obtained
// (for {TEMP} also: the temporary directory does not fit the room left). Ends the run silently
// when any other value does not fit, argument zero is missing, or ZOBRIN_ONEFILE_PARENT holds
// anything but digits. Prints nothing.
bool expand_path_spec(wchar_t* out, const wchar_t* spec, std::size_t capacity, const spec_context& context);
