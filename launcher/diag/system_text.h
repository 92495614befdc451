#pragma once

#include <cstddef>

// Overwrites the carriage returns and line feeds at the end of `text` (of `length` characters)
// with NULs, stopping at the first other character. Line ends inside the text stay.
inline void strip_trailing_line_ends(char* text, std::size_t length) {
  for (std::size_t i = length; i > 0 && (text[i - 1] == '\r' || text[i - 1] == '\n'); --i) text[i - 1] = '\0';
}
