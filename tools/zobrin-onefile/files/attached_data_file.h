// Attached data read back from a file (a bare attached-data file or a built launcher), mapped
// whole into memory: what list and verify read.
#pragma once

#include <string>
#include <vector>

#include "format/attached_data_reader.h"

namespace onefile {

// Reads the file at `path` as read_attached_data reads bytes in memory; throws OnefileError
// also when the file cannot be mapped.
AttachedDataSummary read_attached_data(const std::string& path, EntryVisitor& visitor);

struct AttachedDataListing {
  AttachedDataSummary summary;
  std::vector<EntryInfo> entries;  // main module first
};

// Reads the file at `path` as read_attached_data does and returns its entries.
AttachedDataListing list_attached_data(const std::string& path);

}  // namespace onefile
