/*
 * Maps the file and hands its bytes to the in-memory reader. Listing uses a visitor that copies
 * each entry's information as the entry begins, then pairs those copies with the summary.
 */
#include "files/attached_data_file.h"

#include <utility>

#include "platform/mapped_file.h"

namespace onefile {

AttachedDataSummary read_attached_data(const std::string& path, EntryVisitor& visitor) {
  const platform::MappedFile file(path);
  return read_attached_data(file.data(), file.size(), visitor);
}

AttachedDataListing list_attached_data(const std::string& path) {
  class Lister : public EntryVisitor {
   public:
    void begin_entry(const EntryInfo& entry) override { entries.push_back(entry); }
    std::vector<EntryInfo> entries;
  };
  Lister lister;
  const AttachedDataSummary summary = read_attached_data(path, lister);
  return {summary, std::move(lister.entries)};
}

}  // namespace onefile
