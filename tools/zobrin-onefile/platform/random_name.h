// Random characters for the names of fresh files and directories.
#pragma once

#include <cstddef>
#include <string>

namespace onefile::platform {

// `length` characters of [0-9a-z], drawn from a generator that the system's entropy source
// (std::random_device) seeds once per thread: names that another process is unlikely to pick.
std::string random_name_characters(std::size_t length);

}  // namespace onefile::platform
