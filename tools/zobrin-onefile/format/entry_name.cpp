/*
 * Checks entry names against Windows file-name rules and finds names that would clash on a
 * case-insensitive file system. name_fault first rejects problems of the whole name (empty, too
 * long, bad UTF-16, absolute, drive letter), then splits it at backslashes and hands each level to
 * level_fault, returning the first message found. NameClashChecker keeps a map from each
 * case-folded path to its first spelling and whether it was a directory. add records every
 * directory prefix of a name before the name itself as a file, so a later name is compared against
 * earlier files and directories alike.
 */
#include "format/entry_name.h"

#include <algorithm>

#include "base/onefile_error.h"
#include "base/unicode.h"
#include "onefile_format.h"

namespace onefile {
namespace {

// Searched with find as a set of single units; each is ASCII, so the static_cast<char> in
// level_fault prints it unchanged.
constexpr std::u16string_view characters_windows_forbids = u"<>:\"/\\|?*";

// Names that Win32 maps to devices whatever extension follows them.
constexpr std::string_view reserved_device_names[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

bool is_reserved_device_name(std::u16string_view level) {
  // With no dot, find returns npos and substr keeps the whole level, so "nul.txt", "com1.tar.gz"
  // and "NUL" give the stems "nul", "com1" and "NUL".
  const std::u16string_view stem = level.substr(0, level.find(u'.'));
  return std::any_of(
      std::begin(reserved_device_names), std::end(reserved_device_names), [stem](std::string_view reserved) {
        // The four-iterator std::equal also requires equal lengths, so "CONSOLE" does not match
        // "CON"; fold_case turns the stem to upper case to meet the upper-case table.
        return std::equal(stem.begin(), stem.end(), reserved.begin(), reserved.end(),
                          [](char16_t unit, char letter) { return fold_case(unit) == letter; });
      });
}

bool is_ascii_letter(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

}  // namespace

std::optional<std::string> level_fault(std::u16string_view level) {
  if (level.empty()) return "the name has an empty level";
  if (level == u"." || level == u"..") return "the name has a '.' or '..' level";
  for (const char16_t unit : level) {
    // Units 0x00 to 0x1F are refused before the forbidden-character search.
    if (unit < 0x20) return "the name contains a control character, which Windows does not allow";
    if (characters_windows_forbids.find(unit) != std::u16string_view::npos)
      return std::string("the name contains '") + static_cast<char>(unit) + "', which Windows does not allow";
  }
  if (level.back() == u'.' || level.back() == u' ')
    return "the name ends a level with a dot or a space, which Windows drops";
  if (is_reserved_device_name(level)) return "the name holds a reserved device name of Windows";
  return std::nullopt;
}

std::optional<std::string> name_fault(std::u16string_view name) {
  if (name.empty()) return "the name is empty";
  // Counts UTF-16 units, not code points: a character outside the BMP takes two of the
  // max_name_units.
  if (name.size() > onefile_format::max_name_units)
    return "the name is longer than " + std::to_string(onefile_format::max_name_units) + " UTF-16 units";
  if (!is_valid_utf16(name)) return "the name is not valid UTF-16";
  // Checked before splitting, so "\dir\a" is reported as absolute rather than as having an empty
  // first level.
  if (name.front() == u'\\' || name.front() == u'/') return "the name is absolute";
  // A colon alone would also be refused by level_fault; this check gives "C:x" its own message.
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == u':')
    return "the name starts with a drive letter";
  for (const std::u16string_view level : split_levels(name))
    if (std::optional<std::string> fault = level_fault(level)) return fault;
  return std::nullopt;
}

std::vector<std::u16string_view> split_levels(std::u16string_view name) {
  std::vector<std::u16string_view> levels;
  // Always yields at least one level: "a\\b" gives "a" and "b", "a\\\\b" gives "a", "" and "b",
  // and a trailing backslash gives an empty last level. On the last pass separator is npos, and
  // substr clamps the too-large length to the end of the name.
  for (std::size_t start = 0;;) {
    const std::size_t separator = name.find(u'\\', start);
    levels.push_back(name.substr(start, separator - start));
    if (separator == std::u16string_view::npos) return levels;
    start = separator + 1;
  }
}

void NameClashChecker::add(std::u16string_view name) {
  // For "a\b\c" this records "a" and "a\b" as directories, then "a\b\c" as a file.
  for (std::size_t separator = name.find(u'\\'); separator != std::u16string_view::npos;
       separator = name.find(u'\\', separator + 1))
    record(name.substr(0, separator), true);
  record(name, false);
}

void NameClashChecker::record(std::u16string_view path, bool is_directory) {
  // The key folds each unit with fold_case; the spelling stored is the path as given, for messages
  // and for the exact-spelling comparison below.
  std::u16string folded(path);
  std::transform(folded.begin(), folded.end(), folded.begin(), fold_case);
  const auto [it, inserted] =
      recorded_.try_emplace(std::move(folded), RecordedPath{std::u16string(path), is_directory});
  // A path not seen before under any casing is simply recorded.
  if (inserted) return;
  const RecordedPath& earlier = it->second;
  // The case check comes first: "Dir\x" after "dir\y" fails here on "Dir", even though both are
  // directories.
  if (earlier.spelling != path)
    throw OnefileError(quote_name(earlier.spelling) + " and " + quote_name(path) +
                       " differ only in case, which Windows cannot tell apart");
  // A directory prefix shared by several names, spelled the same each time, passes all three
  // checks.
  if (!earlier.is_directory && !is_directory) throw OnefileError(quote_name(path) + " appears twice");
  if (earlier.is_directory != is_directory)
    throw OnefileError(quote_name(path) + " is both a file and a directory");
}

}  // namespace onefile
