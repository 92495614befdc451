// The POSIX side of mapped_file.h.
#include "platform/mapped_file.h"

#include <sys/mman.h>

namespace onefile::platform {

const unsigned char* MappedFile::map(const File& file, std::size_t size, const std::string& quoted_path) {
  // PROT_READ with MAP_PRIVATE gives a view that no write goes through, mapping `size` bytes from
  // offset 0.
  void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, static_cast<int>(file.native()), 0);
  if (mapping == MAP_FAILED) throw_last_error("cannot map " + quoted_path);
  return static_cast<const unsigned char*>(mapping);
}

MappedFile::~MappedFile() {
  // Only a mapping that map returned is unmapped, with the same length.
  if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
}

}  // namespace onefile::platform
