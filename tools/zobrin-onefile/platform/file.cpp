// The parts of file.h that are the same on both sides.
#include "platform/file.h"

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

}  // namespace onefile::platform
