/*
 * Converts between the tool's UTF-8 strings and the UTF-16 strings the wide Windows functions
 * take, and builds extended-length paths from them. Text to UTF-16 is strict, text from the system
 * is lenient, and extended_path uses the strict form, so a path that is not UTF-8 throws before
 * any system call.
 */
#include "platform/windows/wide_text.h"

#include <windows.h>

#include "base/onefile_error.h"
#include "base/unicode.h"

namespace onefile::platform {
namespace {

constexpr std::wstring_view extended_prefix = L"\\\\?\\";
constexpr std::wstring_view device_prefix = L"\\\\.\\";
constexpr std::wstring_view unc_prefix = L"\\\\";
constexpr std::wstring_view extended_unc_prefix = L"\\\\?\\UNC\\";

// substr stops at the text's end, so a text shorter than the prefix compares unequal instead of
// throwing.
bool starts_with(std::wstring_view text, std::wstring_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::wstring wide_text(const std::string& text) {
  const std::optional<std::u16string> converted = utf8_to_utf16(text);
  if (!converted) throw OnefileError("the path " + quote_path(text) + " is not valid UTF-8");
  return std::wstring(converted->begin(), converted->end());
}

std::string utf8_text(std::wstring_view text) {
  return utf16_to_utf8_replacing(std::u16string(text.begin(), text.end()));
}

std::wstring extended_path(const std::string& path) {
  const std::wstring wide = wide_text(path);
  if (starts_with(wide, extended_prefix) || starts_with(wide, device_prefix) || wide.empty()) return wide;
  const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  // The first call's size counts the terminating null, which the second call does not.
  if (needed == 0) return wide;  // the call that uses the path reports the fault
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  // A result at least `needed` long means the buffer fell short, for instance because the current
  // directory changed between the calls.
  if (length == 0 || length >= needed) return wide;
  full.resize(length);
  if (starts_with(full, device_prefix)) return full;  // a device name such as NUL
  // For example \\server\share\a becomes \\?\UNC\server\share\a, keeping only the text after the
  // two backslashes.
  if (starts_with(full, unc_prefix)) return std::wstring(extended_unc_prefix) + full.substr(unc_prefix.size());
  return std::wstring(extended_prefix) + full;
}

}  // namespace onefile::platform
