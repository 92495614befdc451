// The parts of mapped_file.h that are the same on both sides.
#include "platform/mapped_file.h"

#include "base/onefile_error.h"
#include "base/unicode.h"

namespace onefile::platform {

MappedFile::MappedFile(const std::string& path) {
  const std::string quoted = quote_path(path);
  SystemError error;
  const File file = File::open_for_reading(path, error);
  if (!file.valid()) throw_system_error("cannot open " + quoted, error);
  const NodeStatus status = file.status(path);
  if (status.kind != NodeKind::regular) throw OnefileError(quoted + " is not a regular file");
  size_ = static_cast<std::size_t>(status.size);
  if (size_ > 0) data_ = map(file, size_, quoted);
}

}  // namespace onefile::platform
