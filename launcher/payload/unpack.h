// Writing the attached data's entries below the target directory.
#pragma once

#include <cstddef>

#include "paths/wide_text.h"

// Size of the chunks in which content moves from the reader to a file.
constexpr std::size_t write_chunk_size = 32768;

// Full path of the first entry, the main module; empty until that entry's name has been read.
// Written by unpack_entries on the main thread, read by the child's start of the main module.
extern wchar_t main_module_path[path_capacity];

// Walks the entry stream through the open payload reader.
// Parent role (`child_role` false): writes every entry to target_directory\<name>, creating its
// directories, and returns after the end marker. Child role: reads only the first name, sets
// main_module_path and returns without creating anything. In both roles main_module_path holds
// the first entry's path afterwards (empty when the stream has no entry).
// A file that cannot be created ends the run with "Error, failed to open '<path>' for
// writing."; a failed write with "Error, couldn't unpack file to target path." and the system
// error; decoding failures as the reader reports them. Paths that would not fit abort.
void unpack_entries(bool child_role);

// Closes (through close_file) the file of the entry that unpack_entries is writing, if any:
// for the main thread when it stops for good in the middle of the walk (an interrupt), so that
// the clean-up can remove the file. unpack_entries must not go on afterwards.
void close_entry_file();
