// The launcher's own executable path, plain and canonical.
//
// The canonical ("resolved") form is what the role decision compares: the final path of the
// file (links and mapped drives resolved, "\\?\" and "\\?\UNC\" prefixes stripped) with its
// directory part in 8.3 short form. Different ways of writing one file's path compare equal
// once both sides went through the same canonicalisation.
#pragma once

#include <cstddef>

// Capacity of the own-path buffers, NUL included (one more than the other path buffers).
constexpr std::size_t own_path_capacity = 4097;

// Returns the launcher's executable path: the plain form as the system reports the module file
// name (resolved == false), or the canonical form (resolved == true). Each form is computed on
// its first request and kept for the process's life; the pointer is never null and its text
// must not be changed. An empty text (the system gave no name) is computed again next time.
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
