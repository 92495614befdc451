// Bounded UTF-16 text in fixed-capacity buffers, and the path texts made from it.
//
// Capacities count units including the terminating NUL: a text of L units fits when L + 1 does
// not exceed the capacity. Every copy or append that would not fit ends the process silently
// (status 3, no message: diag/diag.h), so no buffer is ever overrun and no text is ever
// silently cut.
#pragma once

#include <cstddef>
#include <cstdint>

// Capacity of the launcher's path buffers (target directory, entry paths, main module path).
constexpr std::size_t path_capacity = 4096;

// Length of `text`, which must hold a NUL within its first `capacity` units (else the run ends
// silently).
std::size_t bounded_length(const wchar_t* text, std::size_t capacity);

// Replaces the text in `buffer` (of `capacity` units) by `text`; ends the run silently if it
// does not fit.
void copy_text(wchar_t* buffer, std::size_t capacity, const wchar_t* text);

// Appends `text` to the NUL-terminated text in `buffer`; ends the run silently if the whole
// does not fit.
void append_text(wchar_t* buffer, std::size_t capacity, const wchar_t* text);

// Position of the last `unit` in `text` at index `from` or higher, or -1 when there is none.
std::ptrdiff_t find_last(const wchar_t* text, wchar_t unit, std::size_t from = 0);

// Writes `directory`, a backslash and `name` into `path` (path_capacity units); ends the run
// silently when that does not fit.
void join_path(wchar_t* path, const wchar_t* directory, const wchar_t* name);

// join_path into `path` of `capacity` units, for names the file system gives, whose length the
// launcher does not choose: false, with `path` empty, where join_path would end the run.
bool join_path_if_it_fits(wchar_t* path, std::size_t capacity, const wchar_t* directory, const wchar_t* name);

// Cuts `path` at its last backslash at index 1 or higher, in place: what remains names its
// parent directory. False, with `path` unchanged, when there is none (a backslash at index 0
// names the root rather than a parent).
bool cut_to_parent(wchar_t* path);

// Writes the parent of `path` into `parent` (path_capacity units): `path` copied and cut
// (cut_to_parent). False when it has none. A path that does not fit ends the run silently.
bool parent_directory(const wchar_t* path, wchar_t* parent);

// True for the names "." and "..", which a directory listing gives besides its entries.
bool is_dot_name(const wchar_t* name);

// Capacity of a decimal number's text: any 64-bit value with its NUL.
constexpr std::size_t decimal_capacity = 21;

// Writes `value` in decimal, with leading zeros up to `min_digits` digits (at most 20), into
// `text`.
void write_decimal(std::uint64_t value, std::size_t min_digits, wchar_t (&text)[decimal_capacity]);
