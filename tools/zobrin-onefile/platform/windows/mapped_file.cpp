// The Windows side of mapped_file.h.
#include "platform/mapped_file.h"

#include <windows.h>

namespace onefile::platform {

const unsigned char* MappedFile::map(const File& file, std::size_t, const std::string& quoted_path) {
  const HANDLE mapping =
      ::CreateFileMappingW(reinterpret_cast<HANDLE>(file.native()), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) throw_last_error("cannot map " + quoted_path);
  const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  const SystemError error = SystemError::last();
  // The view keeps the mapping, and the mapping the file, for as long as it exists.
  ::CloseHandle(mapping);
  if (view == nullptr) throw_system_error("cannot map " + quoted_path, error);
  return static_cast<const unsigned char*>(view);
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::UnmapViewOfFile(data_);
}

}  // namespace onefile::platform
