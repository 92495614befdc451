// Conversions between the UTF-8 of Linux file names and the UTF-16 of entry names, and the case
// folding used to find names that a Windows file system would not tell apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace onefile {

// Whether `code_point` is a C0 control character or DEL: what messages show escaped, and what no
// generated source may hold.
bool is_control_character(char32_t code_point);

// Whether `unit` is the first half of a UTF-16 surrogate pair.
bool is_high_surrogate(char32_t unit);

// Converts UTF-8 to UTF-16; nothing when `text` is not well-formed UTF-8 (overlong forms,
// encoded surrogates and values past U+10FFFF included).
std::optional<std::u16string> utf8_to_utf16(std::string_view text);

// Converts UTF-8 to UTF-16, each byte outside a well-formed sequence becoming U+FFFD: for text
// to be shown, which must come out whatever it holds.
std::u16string utf8_to_utf16_replacing(std::string_view text);

// Converts UTF-16 to UTF-8; nothing when `text` holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view text);

// Converts UTF-16 to UTF-8, each unpaired surrogate becoming U+FFFD: for texts the system gives,
// which need not be well-formed UTF-16.
std::string utf16_to_utf8_replacing(std::u16string_view text);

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

// The unit that `unit` compares as on a case-insensitive Windows file system, which upcases
// each UTF-16 unit on its own: Unicode's simple upper-case mapping of the unit, or the unit
// itself when it has none. Surrogates stay as they are, so characters outside the Basic
// Multilingual Plane never fold. Windows' own tables come from older Unicode versions and may
// leave a few of these units apart (case pairs added to Unicode later, and units that upcase to
// ASCII, such as U+0131 dotless i): such names are then refused though Windows could hold them
// side by side, never the other way round.
char16_t fold_case(char16_t unit);

}  // namespace onefile
