// The POSIX side of file.h.
#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/unicode.h"
#include "platform/standard_streams.h"

namespace onefile::platform {
namespace {

// Permissions for created files and directories, before the umask.
constexpr mode_t file_mode = 0666;
// Both modes are reduced by the process umask: with the common umask 022, files come out 0644 and
// directories 0755.
constexpr mode_t directory_mode = 0777;

// A directory read in one system call at a time; removing entries while reading may make the
// reading skip some, so the removal goes over the directory again until it is empty.
constexpr int directory_removal_passes = 4;
constexpr std::size_t directory_buffer_size = 4096;

// File::Native carries the descriptor, and -1 marks no file, as reset leaves it.
int descriptor(File::Native native) { return static_cast<int>(native); }

// A mode that matches none of the six tests, such as a symbolic link's from lstat, becomes other.
NodeKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return NodeKind::regular;
  if (S_ISDIR(mode)) return NodeKind::directory;
  if (S_ISFIFO(mode)) return NodeKind::fifo;
  if (S_ISSOCK(mode)) return NodeKind::socket;
  if (S_ISCHR(mode)) return NodeKind::character_device;
  if (S_ISBLK(mode)) return NodeKind::block_device;
  return NodeKind::other;
}

// The identity is the device and inode pair, which names one file however it is reached.
NodeStatus node_status(const struct stat& status) {
  return {kind_of(status.st_mode), static_cast<std::uint64_t>(status.st_size),
          {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)}};
}

// Checks bytes without building a string: "." and ".." match, while ".x" fails at the second byte
// and "..." at the third.
bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes the entries of `directory` (files, and directories that are empty) in one pass over
// it; true when it removed any. getdents64 is a bare system call, unlike readdir, which may
// allocate.
bool remove_entries_once(int directory) {
  // Rewinds so that each pass starts from the first entry. A failed rewind counts as no progress,
  // which ends the passes.
  if (::lseek(directory, 0, SEEK_SET) != 0) return false;
  bool removed = false;
  alignas(dirent64) char buffer[directory_buffer_size];
  for (;;) {
    // Zero marks the end of the directory and a negative count an error; both end the pass.
    const ssize_t got = ::getdents64(directory, buffer, sizeof buffer);
    if (got <= 0) return removed;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      // d_reclen steps to the next record, because records vary in length with their names.
      at += entry->d_reclen;
      if (is_dot_or_dot_dot(entry->d_name)) continue;
      // A file goes with the first unlinkat. A directory fails it and then goes with AT_REMOVEDIR
      // only if it is already empty. `removed` comes last, so both attempts run for every entry.
      removed = ::unlinkat(directory, entry->d_name, 0) == 0 ||
                ::unlinkat(directory, entry->d_name, AT_REMOVEDIR) == 0 || removed;
    }
  }
}

// Writes all `size` bytes of `data` to `fd`; false with `error` set when it cannot.
bool write_fully(int fd, const void* data, std::size_t size, SystemError& error) {
  const char* bytes = static_cast<const char*>(data);
  // write may take fewer bytes than asked: asked for 10 and writing 4, the loop goes on with the
  // remaining 6 from the advanced pointer.
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = SystemError::last();
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

// Setting -1 after closing keeps a second reset from closing the same number again.
void File::reset() {
  if (valid()) ::close(descriptor(native_));
  native_ = -1;
}

File File::open_for_reading(const std::string& path, SystemError& error) {
  // O_NONBLOCK keeps the open of a fifo from waiting for a writer. On failure the returned File is
  // not valid and `error` holds the reason.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) error = SystemError::last();
  return File(fd);
}

File File::create_new(const std::string& path, SystemError& error) {
  // With O_CREAT, O_EXCL makes the call fail with EEXIST when the name exists, so an existing file
  // is never truncated.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file_mode);
  if (fd < 0) error = SystemError::last();
  return File(fd);
}

NodeStatus File::status(const std::string& path) const {
  struct stat status;
  // fstat describes the opened file itself, even if `path` now names another.
  if (::fstat(descriptor(native_), &status) != 0) throw_last_error("cannot read " + quote_path(path));
  return node_status(status);
}

std::size_t File::read_up_to(void* buffer, std::size_t size, const std::string& path) const {
  char* bytes = static_cast<char*>(buffer);
  std::size_t total = 0;
  // Stops short of `size` only at end of file: asking for 100 bytes with 30 left returns 30.
  while (total < size) {
    const ssize_t got = ::read(descriptor(native_), bytes + total, size - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw_last_error("cannot read " + quote_path(path));
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

void File::write_all(const void* data, std::size_t size, const std::string& path) const {
  SystemError error;
  if (!write_fully(descriptor(native_), data, size, error)) throw_system_error("cannot write " + quote_path(path), error);
}

void File::sync(const std::string& path) const {
  if (::fsync(descriptor(native_)) != 0) throw_last_error("cannot write " + quote_path(path));
}

void File::close_checked(const std::string& path) {
  // close can report a write that failed late, so its failure is reported as a write error.
  if (::close(descriptor(release())) != 0) throw_last_error("cannot write " + quote_path(path));
}

Directory Directory::open(const std::string& path, const std::string& shown_path) {
  Directory directory;
  // O_NOFOLLOW refuses a symbolic link as the last name, and O_DIRECTORY refuses anything that is
  // not a directory.
  directory.handle_ = File(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory.handle_.valid()) throw_last_error("cannot open directory " + quote_path(shown_path));
  directory.path_ = path;
  return directory;
}

Directory Directory::enter(const std::string& name, const std::string& shown_path) const {
  const int parent = descriptor(handle_.native());
  // An existing entry is accepted here; the openat below then refuses it unless it is a directory
  // and not a link.
  if (::mkdirat(parent, name.c_str(), directory_mode) != 0 && errno != EEXIST)
    throw_last_error("cannot create directory " + quote_path(shown_path));
  Directory directory;
  // Opening relative to the parent's descriptor reaches the child of the directory held, even if
  // the parent's path has since changed.
  directory.handle_ = File(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory.handle_.valid()) throw_last_error("cannot open directory " + quote_path(shown_path));
  directory.path_ = path_ + "/" + name;
  return directory;
}

File Directory::create_file(const std::string& name, const std::string& shown_path) const {
  // O_EXCL fails on any name that exists, a symbolic link included, whatever it points to.
  File file(::openat(descriptor(handle_.native()), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file_mode));
  if (!file.valid()) throw_last_error("cannot create " + quote_path(shown_path));
  return file;
}

Lookup look_up(const std::string& path) {
  struct stat status;
  // lstat looks at the name itself, so a link is seen as a link before it is followed.
  if (::lstat(path.c_str(), &status) != 0) {
    const SystemError error = SystemError::last();
    return {error.not_found() ? LookupFault::missing : LookupFault::failed, {}, error};
  }
  if (!S_ISLNK(status.st_mode)) return {LookupFault::none, node_status(status), {}};
  if (::stat(path.c_str(), &status) == 0) return {LookupFault::none, node_status(status), {}};
  const SystemError error = SystemError::last();
  // errno still holds stat's failure: ELOOP means a chain of links that does not end, and ENOENT
  // or ENOTDIR a target that does not exist.
  if (errno == ELOOP) return {LookupFault::link_loop, {}, error};
  if (errno == ENOENT || errno == ENOTDIR) return {LookupFault::dangling_link, {}, error};
  return {LookupFault::failed, {}, error};
}

std::string link_target(const std::string& path) {
  std::string target(PATH_MAX, '\0');
  // readlink writes no terminator. The string is cut to the length it returns, or to empty when it
  // fails.
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  target.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
  return target;
}

bool list_directory(const std::string& path, std::vector<std::string>& names, SystemError& error) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) {
    error = SystemError::last();
    return false;
  }
  for (;;) {
    // readdir returns null both at the end and on error; clearing errno first tells the two apart.
    errno = 0;
    const dirent* child = ::readdir(directory);
    if (child == nullptr) break;
    const std::string name = child->d_name;
    // Names are appended to whatever `names` already holds, in readdir's order.
    if (name != "." && name != "..") names.push_back(name);
  }
  // Read before closedir, which may change errno.
  const int read_error = errno;
  ::closedir(directory);
  if (read_error == 0) return true;
  error = SystemError(static_cast<unsigned long>(read_error));
  return false;
}

bool create_directory(const std::string& path, SystemError& error) {
  // Fails with EEXIST when the name exists, which callers can test with already_exists.
  if (::mkdir(path.c_str(), directory_mode) == 0) return true;
  error = SystemError::last();
  return false;
}

bool rename_replacing(const std::string& from, const std::string& to, SystemError& error) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  error = SystemError::last();
  return false;
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

// Takes a plain char pointer and uses only system calls, because the termination signal handler
// calls it too.
void remove_work_directory(const char* path) {
  const int directory = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return;
  // Passes stop after the first one that removes nothing, or after four. For example, one pass
  // removes 50 entries, the next the 3 it skipped, and the third none. rmdir then succeeds only if
  // nothing is left.
  for (int pass = 0; pass < directory_removal_passes && remove_entries_once(directory); ++pass) {
  }
  ::close(directory);
  ::rmdir(path);
}

bool write_text(StandardStream stream, std::string_view text, SystemError& error) {
  return write_fully(stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO, text.data(), text.size(), error);
}

std::string create_work_directory(const std::string& prefix) {
  // TMPDIR is used when it is set and not empty, otherwise /tmp.
  const char* temp = std::getenv("TMPDIR");
  std::string pattern = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp replaces the six X's in place and creates the directory with mode 0700. With TMPDIR
  // unset and prefix "x-", the result is /tmp/x- followed by six characters.
  if (::mkdtemp(pattern.data()) == nullptr) throw_last_error("cannot create a work directory in " + pattern);
  return pattern;
}

}  // namespace onefile::platform
