// Bounded UTF-16 text in fixed-capacity buffers.
//
// Capacities count units including the terminating NUL: a text of L units fits when L + 1 does
// not exceed the capacity. Every copy or append that would not fit ends the process silently (status 3,
// no message: diag/diag.h), so no buffer is ever overrun and no text is ever silently cut.
#pragma once

#include <cstddef>

// Capacity of the launcher's path buffers (target directory, entry paths, main module path).
constexpr std::size_t path_capacity = 4096;

// Length of `text`, which must hold a NUL within its first `capacity` units (else the run ends silently).
std::size_t bounded_length(const wchar_t* text, std::size_t capacity);

// Replaces the text in `buffer` (of `capacity` units) by `text`; ends the run silently if it does not
// fit.
void copy_text(wchar_t* buffer, std::size_t capacity, const wchar_t* text);

// Appends `text` to the NUL-terminated text in `buffer`; ends the run silently if the whole
// does not fit.
void append_text(wchar_t* buffer, std::size_t capacity, const wchar_t* text);

// Position of the last `unit` in `text` at index `from` or higher, or -1 when there is none.
std::ptrdiff_t find_last(const wchar_t* text, wchar_t unit, std::size_t from = 0);
