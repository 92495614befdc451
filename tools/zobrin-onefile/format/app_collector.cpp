/*
 * Collects the files of an application directory as packing entries. It checks the directory and
 * the main module argument, then walks the tree depth first in sorted order, following symlinks.
 * Each regular file becomes a SourceEntry holding a backslash-separated UTF-16 name, its path and
 * its size. The main module is then moved to the front and the rest are sorted by name, and a
 * NameClashChecker sees every name before the list is returned.
 */
#include "format/app_collector.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "format/entry_name.h"
#include "format/onefile_error.h"
#include "format/posix_file.h"
#include "format/unicode.h"

namespace onefile {
namespace {

// Used only to show a dangling link's target in a message. A readlink failure gives an empty
// string, and a longer target comes back cut to PATH_MAX bytes.
std::string link_target(const std::string& path) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  target.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
  return target;
}

// What `path` is, symlinks followed. Refuses what vanished since its directory was listed,
// dangling symlinks and symlink chains that loop.
struct stat resolve(const std::string& path) {
  struct stat status;
  // lstat comes first so that a missing name and a dangling symlink can be told apart: ENOENT here
  // means the name itself is gone.
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT)
      throw OnefileError(quote_path(path) + " vanished while the application directory was read");
    throw_errno("cannot read " + quote_path(path));
  }
  if (!S_ISLNK(status.st_mode)) return status;
  // stat follows the whole chain, and its errno says why it failed: ELOOP for a loop, ENOENT or
  // ENOTDIR for a missing target.
  if (::stat(path.c_str(), &status) == 0) return status;
  if (errno == ELOOP) throw OnefileError("symlink loop at " + quote_path(path));
  if (errno == ENOENT || errno == ENOTDIR)
    throw OnefileError("dangling symlink " + quote_path(path) + " -> " + quote_path(link_target(path)));
  throw_errno("cannot follow symlink " + quote_path(path));
}

std::string describe_special_file(mode_t mode) {
  if (S_ISFIFO(mode)) return "a fifo";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "a special file";
}

// The names in directory `path`, sorted so that errors come up in the same order every time.
std::vector<std::string> sorted_children(const std::string& path) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) {
    if (errno == ENOENT)
      throw OnefileError(quote_path(path) + " vanished while the application directory was read");
    throw_errno("cannot read directory " + quote_path(path));
  }
  std::vector<std::string> children;
  for (;;) {
    // errno is cleared before each readdir because a null return means both end of directory and
    // error, and only errno tells them apart.
    errno = 0;
    const dirent* child = ::readdir(directory);
    if (child == nullptr) break;
    const std::string name = child->d_name;
    if (name != "." && name != "..") children.push_back(name);
  }
  const int read_error = errno;
  ::closedir(directory);
  if (read_error != 0) throw_system_error("cannot read directory " + quote_path(path), read_error);
  // This is a byte-wise sort of the UTF-8 names, so "B.dll" comes before "a.dll".
  std::sort(children.begin(), children.end());
  return children;
}

void require_readable(const std::string& path) {
  // Non-blocking, so that a fifo swapped in since the check cannot hang the open.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) throw_errno("cannot read " + quote_path(path));
}

// Walks the application directory depth first, collecting its regular files.
class TreeWalker {
 public:
  std::vector<SourceEntry> walk(const std::string& app_dir, const struct stat& app_dir_status) {
    // The root has the empty name, so its children get bare levels. entries_ is moved out, so a
    // walker serves only one walk.
    walk_directory(app_dir, u"", app_dir_status);
    return std::move(entries_);
  }

 private:
  void walk_directory(const std::string& path, const std::u16string& name, const struct stat& status) {
    // The (device, inode) pair of each directory is pushed on entry and popped on leaving, so
    // encloses sees exactly the directories on the current path.
    enclosing_directories_.emplace_back(status.st_dev, status.st_ino);
    for (const std::string& child : sorted_children(path)) {
      const std::string child_path = path + "/" + child;
      const std::u16string level = entry_level(child, child_path);
      // Levels are joined with a backslash: the child "x.dll" of the directory named lib\sub
      // becomes lib\sub\x.dll.
      const std::u16string child_name = name.empty() ? level : name + u'\\' + level;
      const struct stat child_status = resolve(child_path);
      if (S_ISDIR(child_status.st_mode)) {
        // A symlink to an ancestor would recurse forever, so it is refused. A symlink to a
        // directory elsewhere is walked again under the link's name.
        if (encloses(child_status))
          throw OnefileError("symlink loop at " + quote_path(child_path) +
                             ": it leads back to an enclosing directory");
        walk_directory(child_path, child_name, child_status);
      } else if (S_ISREG(child_status.st_mode)) {
        add_file(child_path, child_name, child_status);
      } else {
        throw OnefileError(quote_path(child_path) + " is " + describe_special_file(child_status.st_mode) +
                           "; only regular files and directories can be packed");
      }
    }
    enclosing_directories_.pop_back();
  }

  // The entry name level for the Linux file name `child`.
  static std::u16string entry_level(const std::string& child, const std::string& child_path) {
    // Each level is checked on its own here; the full name is checked later with name_fault in
    // add_file.
    std::optional<std::u16string> level = utf8_to_utf16(child);
    if (!level) throw OnefileError("cannot pack " + quote_path(child_path) + ": the name is not valid UTF-8");
    if (std::optional<std::string> fault = level_fault(*level))
      throw OnefileError("cannot pack " + quote_path(child_path) + ": " + *fault);
    return std::move(*level);
  }

  bool encloses(const struct stat& status) const {
    return std::find(enclosing_directories_.begin(), enclosing_directories_.end(),
                     std::make_pair(status.st_dev, status.st_ino)) != enclosing_directories_.end();
  }

  void add_file(const std::string& path, std::u16string name, const struct stat& status) {
    if (std::optional<std::string> fault = name_fault(name))
      throw OnefileError("cannot pack " + quote_path(path) + ": " + *fault);
    require_readable(path);
    entries_.push_back({std::move(name), path, static_cast<std::uint64_t>(status.st_size)});
  }

  std::vector<std::pair<dev_t, ino_t>> enclosing_directories_;  // to catch symlinks that loop back
  std::vector<SourceEntry> entries_;
};

struct stat application_directory_status(const std::string& app_dir) {
  struct stat status;
  if (::stat(app_dir.c_str(), &status) != 0)
    throw_errno("cannot read application directory " + quote_path(app_dir));
  if (!S_ISDIR(status.st_mode))
    throw OnefileError("application directory " + quote_path(app_dir) + " is not a directory");
  return status;
}

// The entry name for the `main_module` argument; refuses one that is not a sound relative name.
std::u16string main_module_name(const std::string& main_module) {
  const std::string what = "main module " + quote_path(main_module);
  std::optional<std::u16string> name = utf8_to_utf16(main_module);
  if (!name) throw OnefileError(what + ": the name is not valid UTF-8");
  // The argument may use either separator: "bin/app.exe" and "bin\app.exe" both become
  // bin\app.exe.
  std::replace(name->begin(), name->end(), u'/', u'\\');
  if (std::optional<std::string> fault = name_fault(*name)) throw OnefileError(what + ": " + *fault);
  return std::move(*name);
}

void require_main_module_file(const std::string& app_dir, const std::string& main_module) {
  std::string relative = main_module;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  const std::string path = app_dir + "/" + relative;
  struct stat status;
  // Only ENOENT from lstat gets the "not found" message. Any other failure, or a symlink, goes on
  // to resolve, which reports dangling links and loops in its own words.
  if (::lstat(path.c_str(), &status) != 0 && errno == ENOENT)
    throw OnefileError("main module " + quote_path(main_module) + " not found in " + quote_path(app_dir));
  if (!S_ISREG(resolve(path).st_mode))
    throw OnefileError("main module " + quote_path(main_module) + " is not a regular file");
}

}  // namespace

std::vector<SourceEntry> collect_application(const std::string& app_dir, const std::string& main_module) {
  const struct stat app_dir_status = application_directory_status(app_dir);
  const std::u16string main_name = main_module_name(main_module);
  // The main module is checked before the walk, so a wrong argument is reported ahead of problems
  // elsewhere in the tree.
  require_main_module_file(app_dir, main_module);

  std::vector<SourceEntry> entries = TreeWalker().walk(app_dir, app_dir_status);
  const auto main_entry = std::find_if(entries.begin(), entries.end(),
                                       [&](const SourceEntry& entry) { return entry.name == main_name; });
  // The main module passed the checks above, but it may have disappeared from the tree by the time
  // the walk reached it.
  if (main_entry == entries.end())
    throw OnefileError("main module " + quote_path(main_module) +
                       " vanished while the application directory was read");
  // Moves the main module to the front, then re-sorts the rest by full UTF-16 name, which neither
  // the swap nor the per-directory walk order guarantees.
  std::iter_swap(entries.begin(), main_entry);
  std::sort(entries.begin() + 1, entries.end(),
            [](const SourceEntry& a, const SourceEntry& b) { return a.name < b.name; });

  // add throws OnefileError on a clash, as the reader's catch shows, so the checker is kept only
  // for that check.
  NameClashChecker clashes;
  for (const SourceEntry& entry : entries) clashes.add(entry.name);
  return entries;
}

}  // namespace onefile
