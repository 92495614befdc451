// Writes the entries of attached data out as files.
#pragma once

#include <string>

#include "format/attached_data_reader.h"

namespace onefile {

// Reads the attached data in the file at `path` (see read_attached_data) and writes each entry
// below `target_dir`, which is created (with its parents) when missing, turning backslashes into directory
// levels. Every name is checked before anything is written for it, so none can leave `target_dir` (absolute
// names, drive letters, '..' levels); links met inside `target_dir` are not followed. Each file is created
// new: one that exists already (or a link in its place) is refused, never written into or through
// (platform::Directory). Throws OnefileError on the first problem; files written before it stay.
AttachedDataSummary extract_attached_data(const std::string& path, const std::string& target_dir);

}  // namespace onefile
