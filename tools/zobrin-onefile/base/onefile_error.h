// The error type of the build tool: every failure is reported as one of these, carrying a
// one-line message meant for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace onefile {

class OnefileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace onefile
