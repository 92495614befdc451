// A failed system call's error, captured right after the call, and the messages made from it.
#pragma once

#include <string>

namespace onefile::platform {

class SystemError {
 public:
  SystemError() = default;
  explicit SystemError(unsigned long code) : code_(code) {}

  // The calling thread's last error: errno on POSIX, GetLastError() on Windows. Call it right
  // after the failing call, before anything else can change it.
  static SystemError last();

  // Whether the named file or a directory on its way does not exist.
  bool not_found() const;

  // Whether the name to be created exists already.
  bool already_exists() const;

  // The system's one-line description of the error.
  std::string text() const;

 private:
  unsigned long code_ = 0;
};

// Throws OnefileError with `what`, a colon and the text of `error`.
[[noreturn]] void throw_system_error(const std::string& what, SystemError error);

// Same, for SystemError::last().
[[noreturn]] void throw_last_error(const std::string& what);

}  // namespace onefile::platform
