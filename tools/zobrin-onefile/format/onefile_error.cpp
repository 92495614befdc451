/*
 * Builds OnefileError messages from a system error number, with strerror's text after a colon.
 */
#include "format/onefile_error.h"

#include <cerrno>
#include <cstring>

namespace onefile {

void throw_system_error(const std::string& what, int error_number) {
  throw OnefileError(what + ": " + std::strerror(error_number));
}

void throw_errno(const std::string& what) { throw_system_error(what, errno); }

}  // namespace onefile
