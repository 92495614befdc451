/*
 * Fixed-capacity UTF-16 text helpers in which every write is checked with require_bound first.
 * append_text finds the used length with bounded_length and copies into what remains. join_path is
 * join_path_if_it_fits with failure turned into a require_bound stop. parent_directory copies the
 * path and cuts it at the backslash that find_last reports. write_decimal builds its digits in
 * reverse, then flips them.
 */
#include "text/wide_text.h"

#include <cwchar>

#include "diag/diag.h"

std::size_t bounded_length(const wchar_t* text, std::size_t capacity) {
  // Reads at most `capacity` units, never beyond the buffer.
  for (std::size_t i = 0; i < capacity; ++i)
    if (text[i] == L'\0') return i;
  bound_violated();
}

void copy_text(wchar_t* buffer, std::size_t capacity, const wchar_t* text) {
  const std::size_t length = std::wcslen(text);
  // The +1 is the NUL: a capacity of 5 takes "abcd" but not "abcde".
  require_bound(length + 1 <= capacity);
  std::wmemcpy(buffer, text, length + 1);
}

void append_text(wchar_t* buffer, std::size_t capacity, const wchar_t* text) {
  const std::size_t used = bounded_length(buffer, capacity);
  // bounded_length found the NUL below `capacity`, so the remainder passed on is at least 1.
  copy_text(buffer + used, capacity - used, text);
}

std::ptrdiff_t find_last(const wchar_t* text, wchar_t unit, std::size_t from) {
  std::ptrdiff_t found = -1;
  // The whole text is scanned and each later match overwrites the earlier one, so the last match
  // wins; `from` only filters positions.
  for (std::size_t i = 0; text[i] != L'\0'; ++i)
    if (text[i] == unit && i >= from) found = static_cast<std::ptrdiff_t>(i);
  return found;
}

void join_path(wchar_t* path, const wchar_t* directory, const wchar_t* name) {
  require_bound(join_path_if_it_fits(path, path_capacity, directory, name));
}

bool join_path_if_it_fits(wchar_t* path, std::size_t capacity, const wchar_t* directory, const wchar_t* name) {
  const std::size_t directory_length = std::wcslen(directory);
  const std::size_t name_length = std::wcslen(name);
  path[0] = L'\0';
  // "C:\a" and "b" need 4 + 1 + 1 + 1 = 7 units, the backslash and the NUL included.
  if (directory_length + 1 + name_length + 1 > capacity) return false;
  std::wmemcpy(path, directory, directory_length);
  path[directory_length] = L'\\';
  std::wmemcpy(path + directory_length + 1, name, name_length + 1);
  return true;
}

bool cut_to_parent(wchar_t* path) {
  // "C:\dir\file" becomes "C:\dir", and "C:\dir" becomes "C:".
  const std::ptrdiff_t separator = find_last(path, L'\\', 1);
  if (separator < 0) return false;
  path[separator] = L'\0';
  return true;
}

bool parent_directory(const wchar_t* path, wchar_t* parent) {
  copy_text(parent, path_capacity, path);
  return cut_to_parent(parent);
}

bool is_dot_name(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

void write_decimal(std::uint64_t value, std::size_t min_digits, wchar_t (&text)[decimal_capacity]) {
  // At most 20 digits plus the NUL fit in 21 units, and 20 is also the digit count of the largest
  // 64-bit value.
  require_bound(min_digits < decimal_capacity);
  wchar_t reversed[decimal_capacity];
  std::size_t digits = 0;
  // do-while, so a value of 0 still writes "0".
  do {
    reversed[digits++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (digits < min_digits) reversed[digits++] = L'0';
  // 42 with min_digits 4 is built as "2400" and flipped to "0042".
  for (std::size_t i = 0; i < digits; ++i) text[i] = reversed[digits - 1 - i];
  text[digits] = L'\0';
}
