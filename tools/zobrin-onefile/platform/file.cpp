// The parts of file.h that are the same on both sides.
#include "platform/file.h"

#include <filesystem>

#include "base/unicode.h"

namespace onefile::platform {

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    reset();
    native_ = other.release();
  }
  return *this;
}

File::Native File::release() {
  const Native native = native_;
  native_ = -1;
  return native;
}

Directory Directory::create_and_open(const std::string& path) {
  create_directories(path);
  return open(path, path);
}

void create_directories(const std::string& path) {
  SystemError error;
  if (create_directory(path, error) || error.already_exists()) return;
  // Only a missing parent is worth creating first; the root has none.
  const std::string parent = std::filesystem::u8path(path).parent_path().u8string();
  if (error.not_found() && !parent.empty() && parent != path) {
    create_directories(parent);
    if (create_directory(path, error) || error.already_exists()) return;
  }
  throw_system_error("cannot create directory " + quote_path(path), error);
}

}  // namespace onefile::platform
