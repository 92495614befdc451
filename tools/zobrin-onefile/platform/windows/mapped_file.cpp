// The Windows side of mapped_file.h.
#include "platform/mapped_file.h"

#include <windows.h>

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
  const HANDLE mapping =
      ::CreateFileMappingW(reinterpret_cast<HANDLE>(file.native()), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) throw_last_error("cannot map " + quoted);
  const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  error = SystemError::last();
  // The view keeps the mapping, and the mapping the file, for as long as it exists.
  ::CloseHandle(mapping);
  if (view == nullptr) throw_system_error("cannot map " + quoted, error);
  data_ = static_cast<const unsigned char*>(view);
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::UnmapViewOfFile(data_);
}

}  // namespace onefile::platform
