// The error type of the library: every failure is reported as one of these, carrying a
// one-line message meant for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace onefile {

class OnefileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws OnefileError with `what`, a colon and the text for `error_number`.
[[noreturn]] void throw_system_error(const std::string& what, int error_number);

// Same, for the current errno.
[[noreturn]] void throw_errno(const std::string& what);

}  // namespace onefile
