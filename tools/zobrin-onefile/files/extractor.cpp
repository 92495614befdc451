/*
 * Extracts attached data to disk by mapping the input file and passing read_attached_data a
 * visitor that turns each entry into a new file below the target directory. For each entry,
 * begin_entry creates the file, content appends to it and end_entry closes it, so the visitor
 * depends on the reader calling the three in that order.
 */
#include "files/extractor.h"

#include <optional>

#include "base/onefile_error.h"
#include "base/unicode.h"
#include "format/entry_name.h"
#include "platform/file.h"
#include "platform/mapped_file.h"

namespace onefile {
namespace {

class ExtractingVisitor : public EntryVisitor {
 public:
  explicit ExtractingVisitor(const std::string& target_dir)
      : target_dir_(target_dir), target_(platform::Directory::create_and_open(target_dir)) {}

  // Names reach here checked by name_fault: relative, well-formed, no '.' or '..' levels.
  void begin_entry(const EntryInfo& entry) override {
    // Each intermediate level is opened from the one before and replaces the previous one here. A
    // single-level name such as "a.dll" never enters a directory and creates its file directly in
    // target_.
    std::optional<platform::Directory> directory;
    const platform::Directory* parent = &target_;
    current_path_ = target_dir_;
    const std::vector<std::u16string_view> levels = split_levels(entry.name);
    for (std::size_t i = 0; i < levels.size(); ++i) {
      const std::string level = utf16_to_utf8(levels[i]).value();
      current_path_ += "/" + level;
      if (i + 1 == levels.size()) {
        file_ = parent->create_file(level, current_path_);
      } else {
        directory = parent->enter(level, current_path_);
        parent = &*directory;
      }
    }
  }

  void content(const unsigned char* data, std::size_t size) override {
    file_.write_all(data, size, current_path_);
  }

  void end_entry() override { file_.close_checked(current_path_); }

 private:
  std::string target_dir_;
  platform::Directory target_;
  platform::File file_;
  std::string current_path_;
};

}  // namespace

AttachedDataSummary extract_attached_data(const std::string& path, const std::string& target_dir) {
  const platform::MappedFile file(path);
  ExtractingVisitor extractor(target_dir);
  return read_attached_data(file.data(), file.size(), extractor);
}

}  // namespace onefile
