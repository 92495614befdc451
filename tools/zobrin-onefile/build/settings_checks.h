// Checks of `build`'s settings that run before the long compression, so that a typing error
// fails at once.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace onefile {

// The four numbers of a version "A.B.C.D", each from 0 to 65535; throws OnefileError for
// anything else.
std::array<std::uint16_t, 4> version_numbers(const std::string& version);

// Refuses (OnefileError) a target-directory path spec that the launcher could not expand or
// that is most likely a typing error: an empty spec, a group naming no keyword, a "}" outside
// a group, a "{" inside one, or a group left open at the end.
void check_path_spec(const std::string& spec);

}  // namespace onefile
