/*
 * Writes each entry of the attached data as a file below a target directory. extract_attached_data
 * maps the input file and hands its bytes to read_attached_data with an ExtractingVisitor, which
 * receives begin_entry, then content pieces, then end_entry for each entry. begin_entry walks the
 * name's levels with openat relative to directory descriptors, creating missing directories and
 * creating the file at the last level; content appends to that file and end_entry closes it,
 * reporting close errors.
 */
#include "format/extractor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "format/entry_name.h"
#include "format/mapped_file.h"
#include "format/onefile_error.h"
#include "format/posix_file.h"
#include "format/unicode.h"

namespace onefile {
namespace {

// Permissions for created files and directories, before the umask.
constexpr mode_t file_mode = 0666;
constexpr mode_t directory_mode = 0777;

FileDescriptor open_directory_at(int parent, const char* name, const std::string& shown_path) {
  // O_NOFOLLOW with O_DIRECTORY makes the open fail when the level is a symbolic link instead of
  // following it elsewhere.
  FileDescriptor directory(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory.valid()) throw_errno("cannot open directory " + quote_path(shown_path));
  return directory;
}

// Opens the level `name` below `parent` as a directory, creating it when missing.
FileDescriptor enter_directory(int parent, const std::string& name, const std::string& shown_path) {
  // EEXIST is accepted so that an existing directory is reused; whether the existing path really
  // is a directory is settled by O_DIRECTORY in open_directory_at.
  if (::mkdirat(parent, name.c_str(), directory_mode) != 0 && errno != EEXIST)
    throw_errno("cannot create directory " + quote_path(shown_path));
  return open_directory_at(parent, name.c_str(), shown_path);
}

class ExtractingVisitor : public EntryVisitor {
 public:
  explicit ExtractingVisitor(const std::string& target_dir) : target_dir_(target_dir) {
    std::error_code error;
    // An existing target directory is no error for create_directories.
    std::filesystem::create_directories(target_dir, error);
    if (error)
      throw OnefileError("cannot create directory " + quote_path(target_dir) + ": " + error.message());
    // AT_FDCWD resolves a relative target against the working directory; every later open is
    // relative to this descriptor.
    target_ = open_directory_at(AT_FDCWD, target_dir.c_str(), target_dir);
  }

  // Names reach here checked by name_fault: relative, well-formed, no '.' or '..' levels.
  void begin_entry(const EntryInfo& entry) override {
    // Owns the descriptor of the current parent level; moving a new one in closes the previous
    // level's descriptor, which parent no longer needs by then.
    FileDescriptor directory;
    int parent = target_.get();
    current_path_ = target_dir_;
    const std::vector<std::u16string_view> levels = split_levels(entry.name);
    for (std::size_t i = 0; i < levels.size(); ++i) {
      // value() throws std::bad_optional_access for a level that is not well-formed UTF-16.
      const std::string level = utf16_to_utf8(levels[i]).value();
      current_path_ += "/" + level;
      if (i + 1 == levels.size()) {
        // O_TRUNC overwrites a file already there; O_NOFOLLOW refuses a symbolic link at the last
        // level.
        file_ = FileDescriptor(::openat(parent, level.c_str(),
                                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, file_mode));
        if (!file_.valid()) throw_errno("cannot create " + quote_path(current_path_));
      } else {
        directory = enter_directory(parent, level, current_path_);
        parent = directory.get();
      }
    }
  }

  void content(const unsigned char* data, std::size_t size) override {
    write_all(file_.get(), data, size, current_path_);
  }

  // Close errors surface here, naming the entry's path.
  void end_entry() override { file_.close_checked(current_path_); }

 private:
  std::string target_dir_;
  FileDescriptor target_;
  FileDescriptor file_;
  std::string current_path_;
};

}  // namespace

AttachedDataSummary extract_attached_data(const std::string& path, const std::string& target_dir) {
  const MappedFile file(path);
  // The file is mapped before the visitor is built and stays mapped until both go out of scope,
  // after read_attached_data returns or throws.
  ExtractingVisitor extractor(target_dir);
  return read_attached_data(file.data(), file.size(), extractor);
}

}  // namespace onefile
