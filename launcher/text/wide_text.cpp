#include "text/wide_text.h"

#include <cwchar>

#include "diag/diag.h"

std::size_t bounded_length(const wchar_t* text, std::size_t capacity) {
  for (std::size_t i = 0; i < capacity; ++i)
    if (text[i] == L'\0') return i;
  bound_violated();
}

void copy_text(wchar_t* buffer, std::size_t capacity, const wchar_t* text) {
  const std::size_t length = std::wcslen(text);
  require_bound(length + 1 <= capacity);
  std::wmemcpy(buffer, text, length + 1);
}

void append_text(wchar_t* buffer, std::size_t capacity, const wchar_t* text) {
  const std::size_t used = bounded_length(buffer, capacity);
  copy_text(buffer + used, capacity - used, text);
}

std::ptrdiff_t find_last(const wchar_t* text, wchar_t unit, std::size_t from) {
  std::ptrdiff_t found = -1;
  for (std::size_t i = 0; text[i] != L'\0'; ++i)
    if (text[i] == unit && i >= from) found = static_cast<std::ptrdiff_t>(i);
  return found;
}
