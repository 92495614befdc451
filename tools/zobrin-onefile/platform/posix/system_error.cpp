// The POSIX side of system_error.h: errno values.
#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace onefile::platform {

SystemError SystemError::last() { return SystemError(static_cast<unsigned long>(errno)); }

bool SystemError::not_found() const { return code_ == ENOENT; }

bool SystemError::already_exists() const { return code_ == EEXIST; }

std::string SystemError::text() const { return std::strerror(static_cast<int>(code_)); }

}  // namespace onefile::platform
