// The shape of a default-mode run directory's name, from its path spec's last level: what a
// sweep may take for a directory left by an earlier run of a launcher with the same spec.
//
// A name has the shape when it could have come from the last level (path_spec_grammar.h):
// its literal parts exactly (case included), {PID} and {TIME} as decimal digits, {TIME_US} as
// six of them, {RANDOM} as a random text (text/random_text.h), and every other keyword as this
// run's value. The matching is pure, so that tables test it; making a shape expands the other
// keywords with this run's values.
#pragma once

#include <cstddef>

#include "paths/path_spec.h"
#include "text/wide_text.h"

enum class shape_part_kind {
  literal,      // the shape's text from `start`, `length` units
  digits,       // {PID}, {TIME}: one to twenty decimal digits
  six_digits,   // {TIME_US}
  random_text,  // {RANDOM}
};

struct shape_part {
  shape_part_kind kind;
  std::size_t start;
  std::size_t length;
};

// Parts of a shape at most: a last level of more pieces makes no shape (and no sweep).
constexpr std::size_t shape_part_capacity = 32;

struct run_directory_shape {
  shape_part parts[shape_part_capacity];
  std::size_t count;
  wchar_t text[path_capacity];  // the literal parts, one after another
  bool per_run;                 // the level names {PID}, {TIME_US} or {RANDOM}: each run has
                                // a directory of its own ({TIME} alone does not make one)
  bool has_literal;             // the level has literal text of its own: without any, its
                                // names (any run of digits, any 11 units of the random
                                // alphabet) are too common to be taken for a launcher's
};

// Makes the shape of `spec`'s last level in `shape`: literals as they are, a keyword that
// changes from start to start as its kind of part, any other keyword as its expansion with
// `context` and this run's values, of which only what follows its last separator belongs to
// the level's name (the value of a group that begins the last level may hold separators).
// False when the spec is malformed, a value cannot be expanded, or the shape would not fit.
bool make_run_directory_shape(const wchar_t* spec, const spec_context& context, run_directory_shape& shape);

// True when the `length` units at `name` have the shape.
bool has_run_directory_shape(const run_directory_shape& shape, const wchar_t* name, std::size_t length);

// What separates a swept directory's original name from the rest of the name a sweep gives it:
// "~sweep-" while it is being removed (a sweep that stopped leaves it so), "~kept-" once a sweep
// found that what is left cannot go (links this system cannot remove): no sweep takes that.
inline constexpr wchar_t swept_marker[] = L"~sweep-";
inline constexpr wchar_t kept_marker[] = L"~kept-";

// True when `name` is a directory a sweep may take: a name of the shape, or such a name
// followed by a sweep's own suffix ("~sweep-<pid>-<random>", left by a sweep that stopped
// before it had removed everything). `original_length` is set to the length of the name of
// the shape.
bool is_sweep_candidate(const run_directory_shape& shape, const wchar_t* name, std::size_t& original_length);
