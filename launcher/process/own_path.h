// The launcher's own executable path, plain and canonical.
//
// The canonical ("resolved") form is what the role decision compares: the final path of the
// file (links and mapped drives resolved, "\\?\" and "\\?\UNC\" prefixes stripped) with its
// directory part in 8.3 short form. Different ways of writing one file's path compare equal
// once both sides went through the same canonicalisation.
#pragma once

#include <cstddef>
#include <cstdint>

// Capacity of the own-path buffers, NUL included (one more than the other path buffers).
constexpr std::size_t own_path_capacity = 4097;

// What a module-name query (GetModuleFileNameW, K32GetModuleFileNameExW) gave.
enum class module_name_result { missing, truncated, whole };

// Judges a module-name query that returned `length` into a buffer of `capacity` units, with
// `error` the thread's last error read right after the call (cleared right before it).
// A length of 0 is missing. A name that fills the buffer (`length` of capacity - 1 or more) or
// comes with ERROR_INSUFFICIENT_BUFFER is truncated: a cut name is reported with the capacity
// by one system and with the cut length by another, and a name of capacity - 1 units cannot be
// told apart from the latter. Anything else is whole. Pure.
module_name_result judge_module_name(std::uint32_t length, std::size_t capacity, std::uint32_t error);

// Writes this executable's module path (GetModuleFileNameW) into `buffer` (`capacity` units).
// Returns false, with an empty text, when the system gives none; a truncated path ends the run
// silently rather than be used cut.
bool read_own_module_path(wchar_t* buffer, std::size_t capacity);

// Returns the launcher's executable path: the plain form as the system reports the module file
// name (resolved == false), or the canonical form (resolved == true). Each form is computed on
// its first request and kept for the process's life; the pointer is never null and its text
// must not be changed. An empty text (the system gave no name) is computed again next time; a
// truncated name ends the run silently (read_own_module_path).
const wchar_t* get_own_path(bool resolved);

// Rewrites the path in `path` (a buffer of `capacity` units) as the final path of the file it
// names, with the long-path and UNC prefixes stripped. A path the system cannot open stays as it
// is. A path without a NUL within `capacity`, or a final path that does not fit, ends the
// run silently.
void resolve_final_path(wchar_t* path, std::size_t capacity);

// Rewrites the directory part of `path` (everything before the last backslash, or the whole
// path when it has none) in its 8.3 short form; the file name keeps its long form. When the
// short form cannot be obtained the path stays as it is. A result that does not fit ends the
// run silently.
void shorten_directory_part(wchar_t* path, std::size_t capacity);
