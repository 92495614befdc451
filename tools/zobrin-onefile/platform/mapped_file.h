// A whole file mapped read-only into memory, so that the attached data can be searched for and
// decoded in place however large the surrounding image is.
#pragma once

#include <cstddef>
#include <string>

#include "base/byte_view.h"
#include "platform/file.h"

namespace onefile::platform {

class MappedFile {
 public:
  // Maps the regular file at `path`; throws OnefileError when it cannot.
  explicit MappedFile(const std::string& path);
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  ByteView bytes() const { return {data_, size_}; }

 private:
  // The side's read-only mapping of the whole open `file`, `size` bytes (more than 0); throws
  // OnefileError naming `quoted_path` when it cannot.
  static const unsigned char* map(const File& file, std::size_t size, const std::string& quoted_path);

  const unsigned char* data_ = nullptr;  // null for an empty file, which cannot be mapped
  std::size_t size_ = 0;
};

}  // namespace onefile::platform
