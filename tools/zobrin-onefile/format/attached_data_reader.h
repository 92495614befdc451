// Reads attached data back from bytes in memory: finds it, decodes the whole entry stream and
// checks everything the launcher relies on, handing each entry to a visitor on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/blob_locator.h"

namespace onefile {

struct EntryInfo {
  std::u16string name;
  std::uint64_t size;
};

// Receives the entries in stream order. A visitor may throw to stop reading.
class EntryVisitor {
 public:
  virtual ~EntryVisitor() = default;
  // An entry starts; its name has passed every check.
  virtual void begin_entry(const EntryInfo& /*entry*/) {}
  // The next piece of the current entry's content.
  virtual void content(const unsigned char* /*data*/, std::size_t /*size*/) {}
  // The current entry's content is complete.
  virtual void end_entry() {}
};

struct AttachedDataSummary {
  std::uint64_t offset;  // of the attached data in the file
  std::uint64_t length;  // of the attached data, trailer included
  std::size_t entry_count;
  std::uint64_t content_bytes;  // total of the entries' sizes
  MainModuleKind main_kind;     // what a launcher records; unknown for bare attached data
};

// Reads the attached data in `data`: a bare attached-data file or an image that embeds it (see
// locate_attached_data). Checks the frame (content checksum verified, window the launcher can
// decode, nothing after it but zero padding and a correct trailer), the entry stream (complete,
// ended by its marker with nothing after it, at least one entry) and every name (name_fault,
// NameClashChecker). Throws OnefileError with the first problem found; entries before it may
// already have been visited.
AttachedDataSummary read_attached_data(const unsigned char* data, std::size_t size, EntryVisitor& visitor);

}  // namespace onefile
