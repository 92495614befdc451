#include "build/settings_checks.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "format/onefile_error.h"
#include "paths/path_spec_keywords.h"

namespace onefile {

std::array<std::uint16_t, 4> version_numbers(const std::string& version) {
  const auto is_number = [](const std::string& part) {
    return !part.empty() && part.size() <= 5 &&
           std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c) != 0; }) &&
           std::stoul(part) <= 65535;
  };
  std::vector<std::string> parts(1);
  for (const char c : version) {
    if (c == '.')
      parts.emplace_back();
    else
      parts.back().push_back(c);
  }
  if (parts.size() != 4 || !std::all_of(parts.begin(), parts.end(), is_number))
    throw OnefileError("the version must be four numbers A.B.C.D from 0 to 65535, not '" + version + "'");
  std::array<std::uint16_t, 4> numbers;
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<std::uint16_t>(std::stoul(parts[i]));
  return numbers;
}

void check_path_spec(const std::string& spec) {
  const auto refuse = [&](const std::string& why) {
    throw OnefileError("the path spec '" + spec + "' " + why);
  };
  if (spec.empty()) refuse("is empty");
  std::size_t open = std::string::npos;
  for (std::size_t i = 0; i < spec.size(); ++i) {
    if (spec[i] == '{') {
      if (open != std::string::npos) refuse("opens a group inside another");
      open = i;
    } else if (spec[i] == '}') {
      if (open == std::string::npos) refuse("closes a group it never opened");
      const std::string group = spec.substr(open + 1, i - open - 1);
      if (find_path_spec_keyword(group.c_str()) == path_spec_keyword::none)
        refuse("names no keyword in {" + group + "}");
      open = std::string::npos;
    }
  }
  if (open != std::string::npos) refuse("leaves a group open");
}

}  // namespace onefile
