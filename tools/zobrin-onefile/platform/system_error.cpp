/*
 * Turns a captured SystemError into an OnefileError whose message is the caller's text, a colon
 * and the system's description.
 */
#include "platform/system_error.h"

#include "base/onefile_error.h"

namespace onefile::platform {

void throw_system_error(const std::string& what, SystemError error) {
  throw OnefileError(what + ": " + error.text());
}

void throw_last_error(const std::string& what) { throw_system_error(what, SystemError::last()); }

}  // namespace onefile::platform
