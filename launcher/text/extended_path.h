// Extended-length path forms ("\\?\C:\..." and "\\?\UNC\server\share\..."): the system takes
// such a path as it is written, without the MAX_PATH limit, so that the clean-up reaches
// everything an application under the long-path-aware manifest can create. Pure text logic.
#pragma once

#include <cstddef>

// Capacity of an extended-length path, NUL included: the longest path the system accepts.
constexpr std::size_t extended_path_capacity = 32768;

// Writes the extended-length form of the full path `path` into `out` (`capacity` >= 1 units):
//   "C:\dir\file"           -> "\\?\C:\dir\file"
//   "\\server\share\dir"    -> "\\?\UNC\server\share\dir"
// Since nothing normalises an extended-length path, the conversion does what the system would
// have done: forward slashes become backslashes, runs of separators become one, and a trailing
// separator goes (a drive's root keeps its own: "\\?\C:\"). A path that is already in the
// "\\?\" form, a device path ("\\.\") and a path that is not a full one (relative, "C:x",
// "\rooted") are copied unchanged. Returns false, with `out` empty, when the result does not
// fit.
bool to_extended_path(const wchar_t* path, wchar_t* out, std::size_t capacity);
