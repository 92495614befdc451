// Turns an application directory into the ordered list of entries to pack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace onefile {

// A file to pack: its entry name and where its content comes from.
struct SourceEntry {
  std::u16string name;      // relative to the application directory, backslash separated
  std::string source_path;  // the file on this machine
  std::uint64_t size;       // content length when collected
};

// Collects every regular file below `app_dir` (symlinks followed) into the entries to pack:
// the main module first, then all others ordered by their names' UTF-16 units, so that one tree
// always packs to the same bytes. `main_module` is a path relative to `app_dir` with '/' or '\'
// separators and must lead to a regular file. Empty directories are not recorded.
//
// Throws OnefileError with a one-line reason when the tree cannot be packed as a whole: the main
// module missing or not a regular file, a file name that is not UTF-8 or that Windows cannot
// hold, a name over max_name_units, names that clash on a case-insensitive file system, a file
// or directory that cannot be read, a special file (fifo, socket, device), a dangling symlink or
// a symlink loop, or a directory that vanishes while being read.
std::vector<SourceEntry> collect_application(const std::string& app_dir, const std::string& main_module);

// The entry name of the main module given as `main_module` ('/' or '\' separated, relative to
// the application directory): its levels joined by backslashes. Throws OnefileError when it is
// not UTF-8 or not a sound entry name (name_fault).
std::u16string main_module_name(const std::string& main_module);

}  // namespace onefile
