/*
 * Builds the shape of a path spec's last level and tests directory names against it.
 * make_run_directory_shape checks the spec, drops trailing separators and walks the last level's
 * pieces. Literals and keywords with fixed values become literal text, merged into one buffer.
 * {PID}, {TIME}, {TIME_US} and {RANDOM} become typed parts without text. matches_from then
 * consumes a name part by part, recursing and trying every length a digit run could take, and
 * is_sweep_candidate also accepts a shaped name followed by a sweep's suffix.
 */
#include "paths/run_directory_shape.h"

#include <cwchar>

#include "path_spec_grammar.h"
#include "text/random_text.h"

namespace {

using path_spec::keyword;

// The longest decimal text of a 64-bit value: {TIME} in 100 ns units since 1601 has 18 digits.
constexpr std::size_t max_digits = 20;
// Exactly six digits, because the expansion writes the microseconds, always below 1000000, padded
// to six.
constexpr std::size_t time_us_digits = 6;

bool is_digit(wchar_t unit) { return unit >= L'0' && unit <= L'9'; }

bool all_digits(const wchar_t* text, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!is_digit(text[i])) return false;
  return true;
}

// True when the `length` units at `name` match the shape's parts from `part` on. A run of
// digits may take any length, so each is tried in turn.
bool matches_from(const run_directory_shape& shape, std::size_t part, const wchar_t* name, std::size_t length) {
  // All parts are used up, so the name matches only when none of it is left over.
  if (part == shape.count) return length == 0;
  const shape_part& current = shape.parts[part];
  switch (current.kind) {
    case shape_part_kind::literal:
      return current.length <= length && std::wmemcmp(name, shape.text + current.start, current.length) == 0 &&
             matches_from(shape, part + 1, name + current.length, length - current.length);
    case shape_part_kind::six_digits:
      return time_us_digits <= length && all_digits(name, time_us_digits) &&
             matches_from(shape, part + 1, name + time_us_digits, length - time_us_digits);
    case shape_part_kind::random_text:
      return static_cast<std::size_t>(random_text_length) <= length && starts_with_random_text(name) &&
             matches_from(shape, part + 1, name + random_text_length, length - random_text_length);
    case shape_part_kind::digits:
      // Lengths are tried shortest first and stop at the first non-digit. With digits then "ab",
      // the name "12ab" fails at one digit ("2ab" is not "ab") and matches at two.
      for (std::size_t digits = 1; digits <= max_digits && digits <= length && is_digit(name[digits - 1]); ++digits)
        if (matches_from(shape, part + 1, name + digits, length - digits)) return true;
      return false;
  }
  return false;
}

// Appends the `length` units at `text` to the shape as literal text, joined to a literal part
// just before. False when the text or the parts do not fit.
bool append_literal(run_directory_shape& shape, std::size_t& used, const wchar_t* text, std::size_t length) {
  if (length == 0) return true;
  // Keeps the joined literal text below path_capacity units; the text is compared by length, not
  // NUL-terminated.
  if (used + length >= path_capacity) return false;
  std::wmemcpy(shape.text + used, text, length);
  // Adjacent literals, such as a literal piece followed by {COMPANY}'s value, become one part, so
  // matching compares them with a single wmemcmp.
  if (shape.count > 0 && shape.parts[shape.count - 1].kind == shape_part_kind::literal) {
    shape.parts[shape.count - 1].length += length;
  } else {
    if (shape.count == shape_part_capacity) return false;
    shape.parts[shape.count++] = {shape_part_kind::literal, used, length};
  }
  used += length;
  return true;
}

// Appends this run's value of the group `group` (its `length` units, braces included).
bool append_value(run_directory_shape& shape, std::size_t& used, const wchar_t* group, std::size_t length,
                  const spec_context& context) {
  // The group is copied out as a spec of its own, NUL-terminated, so that expand_path_spec expands
  // only this group.
  wchar_t group_spec[path_capacity];
  if (length >= path_capacity) return false;
  std::wmemcpy(group_spec, group, length);
  group_spec[length] = L'\0';
  wchar_t value[path_capacity];
  if (!expand_path_spec(value, group_spec, path_capacity, context)) return false;
  // Only the text after the value's last separator belongs to the level's name: a value
  // "C:\Users\x" contributes "x".
  std::size_t start = 0;
  for (std::size_t i = 0; value[i] != L'\0'; ++i)
    if (path_spec::is_separator(value[i])) start = i + 1;
  return append_literal(shape, used, value + start, std::wcslen(value + start));
}

bool append_part(run_directory_shape& shape, shape_part_kind kind) {
  if (shape.count == shape_part_capacity) return false;
  // Typed parts carry no text, so their start and length stay zero.
  shape.parts[shape.count++] = {kind, 0, 0};
  return true;
}

}  // namespace

bool make_run_directory_shape(const wchar_t* spec, const spec_context& context, run_directory_shape& shape) {
  shape.count = 0;
  std::size_t length = std::wcslen(spec);
  if (path_spec::check_spec(spec, length) != path_spec::fault::none) return false;
  // Trailing separators end no level (find_last_level).
  while (length > 0 && path_spec::is_separator(spec[length - 1])) --length;
  const path_spec::last_level last = path_spec::find_last_level(spec, length);
  shape.per_run = last.per_run;
  shape.has_literal = last.has_literal;
  const std::size_t level = last.start;
  std::size_t used = 0;
  bool made = true;
  // Pieces are reported relative to spec + level, hence the offset added to reach their text. The
  // whole spec already passed check_spec, so the returned fault is not looked at.
  path_spec::for_each_piece(spec + level, length - level, [&](const path_spec::piece& found) {
    const wchar_t* text = spec + level + found.start;
    if (!found.is_group) {
      made = append_literal(shape, used, text, found.length);
    } else if (found.id == keyword::pid || found.id == keyword::time) {
      made = append_part(shape, shape_part_kind::digits);
    } else if (found.id == keyword::time_us) {
      made = append_part(shape, shape_part_kind::six_digits);
    } else if (found.id == keyword::random) {
      made = append_part(shape, shape_part_kind::random_text);
    } else {
      made = append_value(shape, used, text, found.length, context);
    }
    return made;
  });
  return made;
}

bool has_run_directory_shape(const run_directory_shape& shape, const wchar_t* name, std::size_t length) {
  return matches_from(shape, 0, name, length);
}

bool is_sweep_candidate(const run_directory_shape& shape, const wchar_t* name, std::size_t& original_length) {
  original_length = std::wcslen(name);
  if (has_run_directory_shape(shape, name, original_length)) return true;
  const std::size_t marker_length = std::wcslen(swept_marker);
  // Scans from the end, so only the last "~sweep-" in the name is tried. In "app-12~sweep-9-x" the
  // original length becomes 6, and "app-12" must have the shape. The marker's remainder must also
  // be a sweep's own suffix.
  for (std::size_t at = original_length; at-- > 0;) {
    if (std::wcsncmp(name + at, swept_marker, marker_length) != 0) continue;
    original_length = at;
    return is_owned_suffix(swept_marker, name + at) && has_run_directory_shape(shape, name, at);
  }
  // No marker: original_length stays the full length.
  return false;
}
