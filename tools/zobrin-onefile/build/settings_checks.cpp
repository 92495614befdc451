#include "build/settings_checks.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "format/onefile_error.h"
#include "format/unicode.h"
#include "paths/path_spec_keywords.h"

namespace onefile {
namespace {

// Keywords whose value is a path, or a text of the build's user, either of which may hold a
// backslash: the level after them is a new one.
bool may_hold_separator(path_spec_keyword keyword) {
  switch (keyword) {
    case path_spec_keyword::temp:
    case path_spec_keyword::home:
    case path_spec_keyword::cache_dir:
    case path_spec_keyword::program:
    case path_spec_keyword::program_base:
    case path_spec_keyword::program_dir:
    case path_spec_keyword::company:
    case path_spec_keyword::product:
      return true;
    default:
      return false;
  }
}

// Keywords whose value differs between two runs that overlap in time.
bool is_per_run(path_spec_keyword keyword) {
  return keyword == path_spec_keyword::pid || keyword == path_spec_keyword::time_us ||
         keyword == path_spec_keyword::random;
}

// Windows takes both as separators of a path's levels.
bool is_separator(char c) { return c == '\\' || c == '/'; }

// Whether nothing but separators follows `spec[at]`: trailing separators end no level.
bool only_separators_follow(const std::string& spec, std::size_t at) {
  return std::all_of(spec.begin() + static_cast<std::ptrdiff_t>(at) + 1, spec.end(), is_separator);
}

}  // namespace

std::optional<std::string> setting_text_fault(const std::string& text) {
  if (!utf8_to_utf16(text)) return "is not valid UTF-8";
  const auto control = std::find_if(text.begin(), text.end(), [](char c) { return is_control_character(static_cast<unsigned char>(c)); });
  if (control != text.end())
    return "holds a control character (" + bytes_for_display(std::string(1, *control)) +
           "), which has no place in a launcher's version information, configuration or paths";
  return std::nullopt;
}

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

namespace {

// What check_path_spec and check_cache_path_spec learn from a spec's syntax.
struct SpecLevels {
  std::string last_level;  // the text of the last level
  bool last_level_per_run = false;
  std::string per_run_group;  // the first per-run group anywhere ("{PID}"), or empty
};

// Refuses (OnefileError, with `spec` in the message) what the launcher could not expand, and
// finds the last level and the per-run groups.
SpecLevels scan_path_spec(const std::string& spec) {
  const auto refuse = [&](const std::string& why) {
    throw OnefileError("the path spec '" + bytes_for_display(spec) + "' " + why);
  };
  if (spec.empty()) refuse("is empty");
  // Where the last level begins, and whether a per-run keyword has been seen since.
  SpecLevels levels;
  std::size_t last_level = 0;
  std::size_t open = std::string::npos;
  for (std::size_t i = 0; i < spec.size(); ++i) {
    if (spec[i] == '{') {
      if (open != std::string::npos) refuse("opens a group inside another");
      open = i;
    } else if (spec[i] == '}') {
      if (open == std::string::npos) refuse("closes a group it never opened");
      const std::string group = spec.substr(open + 1, i - open - 1);
      const path_spec_keyword keyword = find_path_spec_keyword(group.c_str());
      if (keyword == path_spec_keyword::none) refuse("names no keyword in {" + group + "}");
      // The last level of such a value goes on with what follows the group.
      if (may_hold_separator(keyword)) {
        last_level = open;
        levels.last_level_per_run = false;
      }
      if (is_per_run(keyword) || keyword == path_spec_keyword::time) {
        if (levels.per_run_group.empty()) levels.per_run_group = "{" + group + "}";
      }
      levels.last_level_per_run = levels.last_level_per_run || is_per_run(keyword);
      open = std::string::npos;
    } else if (open == std::string::npos && is_separator(spec[i]) && !only_separators_follow(spec, i)) {
      last_level = i + 1;
      levels.last_level_per_run = false;
    }
  }
  if (open != std::string::npos) refuse("leaves a group open");
  levels.last_level = spec.substr(last_level);
  return levels;
}

}  // namespace

void check_path_spec(const std::string& spec) {
  const SpecLevels levels = scan_path_spec(spec);
  if (!levels.last_level_per_run)
    throw OnefileError("the path spec '" + bytes_for_display(spec) + "' names none of {PID}, {TIME_US}, {RANDOM} in its last level ('" +
           bytes_for_display(levels.last_level) +
           "'): that directory would be shared between runs, and one run's clean-up would remove it "
           "under another run's application");
}

void check_cache_path_spec(const std::string& spec) {
  const SpecLevels levels = scan_path_spec(spec);
  if (!levels.per_run_group.empty())
    throw OnefileError("the path spec '" + bytes_for_display(spec) + "' names " + levels.per_run_group +
                       ": with --cache it chooses the parent of a cache that every start shares, and a value "
                       "that changes between starts would unpack anew into a new directory each time");
}

}  // namespace onefile
