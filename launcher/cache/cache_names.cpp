/*
 * Implements the header's name and age tests: a name is a content id or working name when its
 * first content_id_length units are lower-case hex digits and what follows matches, and marks are
 * compared as unsigned FILETIME values, subtracting only in the direction that cannot wrap.
 */
#include "cache/cache_names.h"

#include <cwchar>

#include "diag/diag.h"
#include "onefile_format.h"
#include "text/random_text.h"
#include "text/wide_text.h"

namespace {

bool is_lower_hex(wchar_t unit) { return (unit >= L'0' && unit <= L'9') || (unit >= L'a' && unit <= L'f'); }

// True when `name` starts with a content id.
bool starts_with_content_id(const wchar_t* name) {
  for (std::size_t i = 0; i < onefile_format::content_id_length; ++i)
    if (!is_lower_hex(name[i])) return false;  // a NUL is no hex digit, so no read runs past it
  return true;
}

}  // namespace

void make_work_suffix(std::uint32_t process_id, const wchar_t* random, wchar_t* out, std::size_t capacity) {
  make_owned_suffix(work_marker, process_id, random, out, capacity);
}

void times_path_of(const wchar_t* cache, wchar_t* path) {
  copy_text(path, path_capacity, cache);
  append_text(path, path_capacity, times_suffix);
}

bool is_content_id(const wchar_t* name) {
  return starts_with_content_id(name) && name[onefile_format::content_id_length] == L'\0';
}

bool is_work_name(const wchar_t* name) {
  if (!starts_with_content_id(name)) return false;
  const wchar_t* rest = name + onefile_format::content_id_length;
  const std::size_t marker_length = std::wcslen(work_marker);
  // A bare marker with nothing after it is no working name; a name shorter than the marker fails
  // wcsncmp, so rest[marker_length] is read only when the marker matched.
  return std::wcsncmp(rest, work_marker, marker_length) == 0 && rest[marker_length] != L'\0';
}

bool last_used_mark_due(std::uint64_t last_used, std::uint64_t now) {
  // A future mark is due only beyond one interval: exactly a day ahead is not due, a day and one
  // unit ahead is.
  if (last_used > now) return last_used - now > last_used_refresh_interval;
  return now - last_used >= last_used_refresh_interval;
}

bool cache_unused_long_enough(std::uint64_t last_used, std::uint64_t now) {
  // The first test keeps the subtraction from wrapping.
  return last_used <= now && now - last_used >= unused_cache_age;
}
