// The POSIX side of mapped_file.h.
#include "platform/mapped_file.h"

#include <sys/mman.h>

#include "format/onefile_error.h"
#include "format/unicode.h"
#include "platform/file.h"

namespace onefile::platform {

MappedFile::MappedFile(const std::string& path) {
  const std::string quoted = quote_path(path);
  SystemError error;
  const File file = File::open_for_reading(path, error);
  if (!file.valid()) throw_system_error("cannot open " + quoted, error);
  const NodeStatus status = file.status(path);
  if (status.kind != NodeKind::regular) throw OnefileError(quoted + " is not a regular file");
  size_ = static_cast<std::size_t>(status.size);
  if (size_ == 0) return;
  void* mapping = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, static_cast<int>(file.native()), 0);
  if (mapping == MAP_FAILED) throw_last_error("cannot map " + quoted);
  data_ = static_cast<const unsigned char*>(mapping);
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
}

}  // namespace onefile::platform
