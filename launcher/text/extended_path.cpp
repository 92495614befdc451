#include "text/extended_path.h"

#include <cwchar>

#include "diag/diag.h"

namespace {

bool is_separator(wchar_t unit) { return unit == L'\\' || unit == L'/'; }

bool is_drive_letter(wchar_t unit) { return (unit >= L'A' && unit <= L'Z') || (unit >= L'a' && unit <= L'z'); }

// "\\?\" or "\\.\" (separators of either kind): already a form the system takes literally.
bool has_literal_prefix(const wchar_t* path) {
  return is_separator(path[0]) && is_separator(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
         is_separator(path[3]);
}

// The output while converting: always NUL-terminated; a unit that does not fit empties it.
struct extended_output {
  wchar_t* text;
  std::size_t capacity;
  std::size_t used = 0;
  bool fits = true;

  void add(wchar_t unit) {
    if (!fits || used + 2 > capacity) {
      fits = false;
      return;
    }
    text[used++] = unit;
    text[used] = L'\0';
  }
  void add(const wchar_t* units) {
    for (; *units != L'\0'; ++units) add(*units);
  }
};

}  // namespace

bool to_extended_path(const wchar_t* path, wchar_t* out, std::size_t capacity) {
  require_bound(capacity >= 1);
  out[0] = L'\0';
  extended_output converted = {out, capacity};
  const bool drive = is_drive_letter(path[0]) && path[1] == L':' && is_separator(path[2]);
  const bool unc = !has_literal_prefix(path) && is_separator(path[0]) && is_separator(path[1]);
  if (!drive && !unc) {
    converted.add(path);
  } else {
    converted.add(drive ? L"\\\\?\\" : L"\\\\?\\UNC\\");
    const std::size_t prefix_length = converted.used;
    for (const wchar_t* unit = drive ? path : path + 2; *unit != L'\0'; ++unit) {
      if (!is_separator(*unit))
        converted.add(*unit);
      else if (out[converted.used - 1] != L'\\')
        converted.add(L'\\');
    }
    // A trailing separator goes, except the one of a drive's root ("\\?\C:\").
    const bool drive_root = drive && converted.used == prefix_length + 3;
    if (converted.fits && converted.used > prefix_length && out[converted.used - 1] == L'\\' && !drive_root)
      out[--converted.used] = L'\0';
  }
  if (!converted.fits) out[0] = L'\0';
  return converted.fits;
}
