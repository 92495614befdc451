// Conversions between the UTF-8 of Linux file names and the UTF-16 of entry names, and the case
// folding used to find names that a Windows file system would not tell apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace onefile {

// Converts UTF-8 to UTF-16; nothing when `text` is not well-formed UTF-8 (overlong forms,
// encoded surrogates and values past U+10FFFF included).
std::optional<std::u16string> utf8_to_utf16(std::string_view text);

// Converts UTF-16 to UTF-8; nothing when `text` holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view text);

// Whether `text` is well-formed UTF-16 (every surrogate paired).
bool is_valid_utf16(std::u16string_view text);

// UTF-8 text for showing `text` in a message or listing: unpaired surrogates become U+FFFD and
// control characters \xNN, so that a crafted name cannot break the output's lines.
std::string utf16_for_display(std::u16string_view text);

// `text` with control characters shown as \xNN, for showing a raw Linux path in a message.
std::string bytes_for_display(std::string_view text);

// A Linux path in single quotes, as bytes_for_display shows it: how messages name a path.
std::string quote_path(std::string_view path);

// An entry name in single quotes, as utf16_for_display shows it: how messages name an entry.
std::string quote_name(std::u16string_view name);

// The unit that `unit` compares equal to on a case-insensitive Windows file system. Covers the
// letters of ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic, which pair one-to-one
// between cases; any other unit folds to itself.
char16_t fold_case(char16_t unit);

}  // namespace onefile
