/*
 * Validates build settings before the compression runs: text settings for UTF-8 and control
 * characters, the version as four 16-bit numbers, and target path specs. Both path-spec checks
 * start with check_expandable, which walks the spec piece by piece with path_spec::next_piece and
 * turns each grammar fault into an OnefileError. check_path_spec then demands a per-run keyword in
 * the last level, while check_cache_path_spec instead forbids any group whose value changes
 * between starts.
 */
#include "build/settings_checks.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/onefile_error.h"
#include "base/unicode.h"
#include "path_spec_grammar.h"

namespace onefile {

std::optional<std::string> setting_text_fault(const std::string& text) {
  // UTF-8 is checked first, so the control-character search below only ever sees well-formed text.
  if (!utf8_to_utf16(text)) return "is not valid UTF-8";
  // Only the first control character is reported, shown through bytes_for_display so that an
  // invisible byte appears readably in the message.
  const auto control = std::find_if(text.begin(), text.end(), [](char c) { return is_control_character(static_cast<unsigned char>(c)); });
  if (control != text.end())
    return "holds a control character (" + bytes_for_display(std::string(1, *control)) +
           "), which has no place in a launcher's version information, configuration or paths";
  return std::nullopt;
}

std::array<std::uint16_t, 4> version_numbers(const std::string& version) {
  const auto is_number = [](const std::string& part) {
    // Up to five digits keeps stoul well within range, and 65535 then bounds each part:
    // "1.2.3.70000" fails, as does an empty part such as "1..2.3".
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

[[noreturn]] void refuse_spec(const std::string& spec, const std::string& why) {
  throw OnefileError("the path spec '" + bytes_for_display(spec) + "' " + why);
}

// Refuses (OnefileError, with `spec` in the message) what the launcher could not expand.
void check_expandable(const std::string& spec) {
  if (spec.empty()) refuse_spec(spec, "is empty");
  std::size_t at = 0;
  path_spec::piece found{};
  while (at < spec.size()) {
    // start keeps where this piece began, because next_piece advances `at`, and an unknown keyword
    // is quoted from here.
    const std::size_t start = at;
    switch (path_spec::next_piece(spec.data(), spec.size(), at, found)) {
      case path_spec::fault::none:
        break;
      // refuse_spec never returns, so these cases need no break.
      case path_spec::fault::close_outside_group:
        refuse_spec(spec, "closes a group it never opened");
      case path_spec::fault::open_inside_group:
        refuse_spec(spec, "opens a group inside another");
      case path_spec::fault::group_left_open:
        refuse_spec(spec, "leaves a group open");
      case path_spec::fault::unknown_keyword: {
        // The quote runs from the piece's start to the next '}'. With no '}', close + 1 wraps to
        // zero, the length becomes huge, and substr takes the rest of the spec.
        const std::size_t close = spec.find('}', start);
        refuse_spec(spec, "names no keyword in " + bytes_for_display(spec.substr(start, close + 1 - start)));
      }
    }
  }
}

}  // namespace

void check_path_spec(const std::string& spec) {
  check_expandable(spec);
  const path_spec::last_level level = path_spec::find_last_level(spec.data(), spec.size());
  if (!level.per_run)
    throw OnefileError("the path spec '" + bytes_for_display(spec) + "' names none of {PID}, {TIME_US}, {RANDOM} in its last level ('" +
           bytes_for_display(spec.substr(level.start)) +
           "'): that directory would be shared between runs, and one run's clean-up would remove it "
           "under another run's application");
}

std::string unswept_last_level(const std::string& spec) {
  const path_spec::last_level level = path_spec::find_last_level(spec.data(), spec.size());
  // Only a last level made entirely of groups is returned; a last level with literal text of its
  // own gives an empty string.
  return level.has_literal ? std::string() : spec.substr(level.start);
}

void check_cache_path_spec(const std::string& spec) {
  check_expandable(spec);
  std::string changing_group;
  path_spec::for_each_piece(spec.data(), spec.size(), [&](const path_spec::piece& found) {
    // The callback records the first group whose value changes between starts and returns false
    // from then on, so the message names that first group.
    if (found.is_group && path_spec::changes_between_starts(found.id)) changing_group = spec.substr(found.start, found.length);
    return changing_group.empty();
  });
  if (!changing_group.empty())
    throw OnefileError("the path spec '" + bytes_for_display(spec) + "' names " + changing_group +
                       ": with --cache it chooses the parent of a cache that every start shares, and a value "
                       "that changes between starts would unpack anew into a new directory each time");
}

}  // namespace onefile
