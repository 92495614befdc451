// Rules for entry names: the launcher joins each name to its target directory and creates the
// file with the Win32 API, so a name must be a relative path, with backslash separators, that a
// Windows file system can hold as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace onefile {

// Why one level of a name (the part between backslashes) cannot be stored, or nothing when it
// can: empty, "." or "..", a character Windows does not allow in a file name (backslash and
// slash included), a trailing dot or space (which Win32 silently drops), or a reserved device
// name such as NUL or COM1, with or without an extension.
std::optional<std::string> level_fault(std::u16string_view level);

// Why `name` cannot be stored as an entry name, or nothing when it can: empty, longer than
// max_name_units, not well-formed UTF-16, absolute, starting with a drive letter, or holding a
// level that level_fault refuses.
std::optional<std::string> name_fault(std::u16string_view name);

// The levels of `name`, split at backslashes.
std::vector<std::u16string_view> split_levels(std::u16string_view name);

// Finds names that cannot stand side by side on a case-insensitive Windows file system: two
// spellings of one path that differ only in case, a name given twice, or a path that is both a
// file and the directory of another entry.
class NameClashChecker {
 public:
  // Records the file `name` and each directory above it; throws OnefileError when one of them
  // clashes with what was recorded before.
  void add(std::u16string_view name);

 private:
  struct RecordedPath {
    std::u16string spelling;
    bool is_directory;
  };

  void record(std::u16string_view path, bool is_directory);

  std::unordered_map<std::u16string, RecordedPath> recorded_;  // keyed by the case-folded path
};

}  // namespace onefile
