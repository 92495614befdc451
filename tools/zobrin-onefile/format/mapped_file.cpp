/*
 * Maps a whole regular file read-only into memory for as long as a MappedFile lives. The
 * descriptor is closed when the constructor returns, while the mapping stays valid. An empty file
 * is not mapped, since mmap refuses a length of zero; data_ then stays unset and size_ is 0.
 */
#include "format/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "format/onefile_error.h"
#include "format/posix_file.h"
#include "format/unicode.h"

namespace onefile {

MappedFile::MappedFile(const std::string& path) {
  const std::string quoted = quote_path(path);
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) throw_errno("cannot open " + quoted);
  struct stat status;
  if (::fstat(file.get(), &status) != 0) throw_errno("cannot read " + quoted);
  // Pipes, devices and directories are refused, since their st_size is not a byte count of content
  // that can be mapped.
  if (!S_ISREG(status.st_mode)) throw OnefileError(quoted + " is not a regular file");
  size_ = static_cast<std::size_t>(status.st_size);
  if (size_ == 0) return;
  void* mapping = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.get(), 0);
  if (mapping == MAP_FAILED) throw_errno("cannot map " + quoted);
  data_ = static_cast<const unsigned char*>(mapping);
}

MappedFile::~MappedFile() {
  // munmap takes a non-const pointer, hence the const_cast.
  if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
}

}  // namespace onefile
