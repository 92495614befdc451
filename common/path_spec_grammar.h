// The grammar of path specs: path templates in which {KEYWORD} groups stand for values known
// when the launcher runs, for example "{TEMP}\onefile_{PID}_{TIME_US}_{RANDOM}".
//
// A spec is a sequence of pieces: literal runs, copied as they are, and groups "{NAME}" whose
// NAME is a keyword below (ASCII letters compared without regard to case). There is no escape:
// "{" and "}" never stand for themselves. A spec is malformed when a "}" stands outside a group,
// a "{" inside one, a group is left open at the end, or a group names no keyword.
//
// One grammar for both programs: the launcher expands specs with it, and the build tool refuses
// at build time what the launcher could not expand and finds a spec's last level with it. Pure
// templates over the unit type (char for the tool's UTF-8, wchar_t for the launcher's UTF-16),
// free of Windows headers and of allocation.
#pragma once

#include <cstddef>

namespace path_spec {

enum class keyword {
  temp, program, program_base, program_dir, pid, home, cache_dir, company, product, version,
  file_version, product_version, random, time_us, time, none
};

struct keyword_name {
  const char* name;  // upper-case ASCII
  keyword id;
};

constexpr keyword_name keyword_names[] = {
    {"TEMP", keyword::temp},
    {"PROGRAM", keyword::program},
    {"PROGRAM_BASE", keyword::program_base},
    {"PROGRAM_DIR", keyword::program_dir},
    {"PID", keyword::pid},
    {"HOME", keyword::home},
    {"CACHE_DIR", keyword::cache_dir},
    {"COMPANY", keyword::company},
    {"PRODUCT", keyword::product},
    {"VERSION", keyword::version},
    {"FILE_VERSION", keyword::file_version},
    {"PRODUCT_VERSION", keyword::product_version},
    {"RANDOM", keyword::random},
    {"TIME_US", keyword::time_us},
    {"TIME", keyword::time},
};

// Keywords whose value is a path or a text of the build's user, either of which may hold a
// backslash: the level after such a group is a new one.
constexpr bool may_hold_separator(keyword id) {
  switch (id) {
    case keyword::temp:
    case keyword::home:
    case keyword::cache_dir:
    case keyword::program:
    case keyword::program_base:
    case keyword::program_dir:
    case keyword::company:
    case keyword::product:
      return true;
    default:
      return false;
  }
}

// Keywords whose value differs between two runs that overlap in time.
constexpr bool is_per_run(keyword id) { return id == keyword::pid || id == keyword::time_us || id == keyword::random; }

// Keywords whose value changes from one start to the next: the per-run ones and {TIME}.
constexpr bool changes_between_starts(keyword id) { return is_per_run(id) || id == keyword::time; }

// Windows takes both as separators of a path's levels.
template <typename Unit>
constexpr bool is_separator(Unit unit) {
  return unit == static_cast<Unit>('\\') || unit == static_cast<Unit>('/');
}

// The keyword that the `length` units at `name` spell, or keyword::none.
template <typename Unit>
constexpr keyword find_keyword(const Unit* name, std::size_t length) {
  const auto upper = [](Unit unit) {
    return unit >= static_cast<Unit>('a') && unit <= static_cast<Unit>('z') ? static_cast<Unit>(unit - 'a' + 'A') : unit;
  };
  for (const keyword_name& candidate : keyword_names) {
    std::size_t i = 0;
    while (i < length && candidate.name[i] != '\0' && upper(name[i]) == static_cast<Unit>(candidate.name[i])) ++i;
    if (i == length && candidate.name[i] == '\0') return candidate.id;
  }
  return keyword::none;
}

enum class fault {
  none,
  close_outside_group,  // a "}" outside a group
  open_inside_group,    // a "{" inside a group
  group_left_open,      // the spec ends inside a group
  unknown_keyword,      // a group naming no keyword
};

struct piece {
  bool is_group;
  std::size_t start;   // offset in the spec: of the literal's first unit, or of a group's "{"
  std::size_t length;  // units, a group's braces included
  keyword id;          // a group's keyword; keyword::none for a literal
};

// Reads the piece that starts at `at` (< `length`) into `out` and moves `at` past it. Returns
// fault::none, or the fault found there (`at` and `out` then unspecified).
template <typename Unit>
constexpr fault next_piece(const Unit* spec, std::size_t length, std::size_t& at, piece& out) {
  const Unit open = static_cast<Unit>('{');
  const Unit close = static_cast<Unit>('}');
  const std::size_t start = at;
  if (spec[at] == close) return fault::close_outside_group;
  if (spec[at] != open) {
    while (at < length && spec[at] != open && spec[at] != close) ++at;
    out = {false, start, at - start, keyword::none};
    return fault::none;
  }
  for (++at; at < length && spec[at] != close; ++at)
    if (spec[at] == open) return fault::open_inside_group;
  if (at == length) return fault::group_left_open;
  const keyword id = find_keyword(spec + start + 1, at - start - 1);
  if (id == keyword::none) return fault::unknown_keyword;
  ++at;
  out = {true, start, at - start, id};
  return fault::none;
}

// Calls `visit(piece)` for every piece of the spec in order, stopping early when it returns
// false; returns the first fault, or fault::none (also when `visit` stopped the walk).
template <typename Unit, typename Visit>
constexpr fault for_each_piece(const Unit* spec, std::size_t length, Visit visit) {
  for (std::size_t at = 0; at < length;) {
    piece found{};
    const fault problem = next_piece(spec, length, at, found);
    if (problem != fault::none) return problem;
    if (!visit(found)) break;
  }
  return fault::none;
}

// The fault of the whole spec, or fault::none when the launcher can expand it.
template <typename Unit>
constexpr fault check_spec(const Unit* spec, std::size_t length) {
  return for_each_piece(spec, length, [](const piece&) { return true; });
}

// The length of the first `length` units of `spec` without the separators that end them.
template <typename Unit>
constexpr std::size_t length_without_trailing_separators(const Unit* spec, std::size_t length) {
  while (length > 0 && is_separator(spec[length - 1])) --length;
  return length;
}

// A well-formed spec's last level: what follows its last separator outside a group (trailing
// separators aside, since they end no level), or its last group whose value may hold a
// separator, that group included, whichever comes later.
struct last_level {
  std::size_t start;  // offset in the spec
  bool per_run;       // the level holds a per-run group
  bool has_literal;   // the level holds literal text of its own, not only groups
};

template <typename Unit>
constexpr last_level find_last_level(const Unit* spec, std::size_t length) {
  last_level level{0, false, false};
  for_each_piece(spec, length_without_trailing_separators(spec, length), [&](const piece& found) {
    if (found.is_group) {
      if (may_hold_separator(found.id)) level = {found.start, false, false};
      level.per_run = level.per_run || is_per_run(found.id);
      return true;
    }
    for (std::size_t i = found.start; i < found.start + found.length; ++i) {
      if (is_separator(spec[i]))
        level = {i + 1, false, false};
      else
        level.has_literal = true;
    }
    return true;
  });
  return level;
}

}  // namespace path_spec
