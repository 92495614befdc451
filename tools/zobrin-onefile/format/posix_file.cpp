/*
 * Implements FileDescriptor's moves and closing, and loops that write or read a whole buffer
 * through POSIX calls. Both loops retry on EINTR and throw OnefileError naming the path on any
 * other failure.
 */
#include "format/posix_file.h"

#include <unistd.h>

#include <cerrno>

#include "format/onefile_error.h"
#include "format/unicode.h"

namespace onefile {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this guard, a self-move would close the descriptor through reset and then take -1 from
  // release.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int FileDescriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void FileDescriptor::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void FileDescriptor::close_checked(const std::string& path) {
  // release comes first, so the object no longer owns the descriptor even when close fails and
  // throws, and the destructor does not close it twice; an empty object passes -1, which close
  // refuses with EBADF.
  if (::close(release()) != 0) throw_errno("cannot write " + quote_path(path));
}

void write_all(int fd, const void* data, std::size_t size, const std::string& path) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      // An interrupted write wrote nothing and is repeated with the same arguments.
      if (errno == EINTR) continue;
      throw_errno("cannot write " + quote_path(path));
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

std::size_t read_up_to(int fd, void* buffer, std::size_t size, const std::string& path) {
  char* bytes = static_cast<char*>(buffer);
  std::size_t total = 0;
  while (total < size) {
    const ssize_t got = ::read(fd, bytes + total, size - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw_errno("cannot read " + quote_path(path));
    }
    // End of file: the caller gets the count read so far, below size.
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

}  // namespace onefile
