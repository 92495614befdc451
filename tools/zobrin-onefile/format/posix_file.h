// Thin helpers over POSIX file descriptors.
#pragma once

#include <cstddef>
#include <string>

namespace onefile {

// Owns a file descriptor and closes it when destroyed.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Gives up ownership without closing.
  int release();

  // Closes the descriptor (if any), ignoring errors: for paths that are failing anyway.
  void reset();

  // Closes the descriptor and throws OnefileError naming `path` when the close reports an
  // error, which for written files can be the first sign of a failed write.
  void close_checked(const std::string& path);

 private:
  int fd_ = -1;
};

// Writes all `size` bytes, retrying short writes; throws OnefileError naming `path` on failure.
void write_all(int fd, const void* data, std::size_t size, const std::string& path);

// Reads until `size` bytes are read or the file ends; returns the number read. Throws
// OnefileError naming `path` on failure.
std::size_t read_up_to(int fd, void* buffer, std::size_t size, const std::string& path);

}  // namespace onefile
