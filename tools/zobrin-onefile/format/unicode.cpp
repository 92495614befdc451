/*
 * Converts between UTF-8 and UTF-16, checks UTF-16 for well-formedness, makes text printable for
 * messages, and folds case for comparing names. Every UTF-16 function steps through its text with
 * next_code_point, which pairs surrogates and reports unpaired ones; utf8_to_utf16 refuses
 * overlong forms, encoded surrogates and values above 0x10FFFF. The display functions escape
 * control characters as \xNN, and the UTF-16 one shows unpaired surrogates as U+FFFD. fold_case
 * maps single units to upper case over some Latin, Greek and Cyrillic ranges.
 */
#include "format/unicode.h"

#include <cstdio>

namespace onefile {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Decodes the code point at `text[index]` and advances `index` past it; nothing (with `index`
// past the offending unit) for an unpaired surrogate.
std::optional<char32_t> next_code_point(std::u16string_view text, std::size_t& index) {
  // Precondition: index < text.size().
  const char32_t unit = text[index++];
  if (is_low_surrogate(unit)) return std::nullopt;
  if (!is_high_surrogate(unit)) return unit;
  // A high surrogate at the end or before a unit that is not a low surrogate is refused, with
  // index past the high surrogate only.
  if (index == text.size() || !is_low_surrogate(text[index])) return std::nullopt;
  const char32_t low = text[index++];
  // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
}

void append_utf16(std::u16string& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out += static_cast<char16_t>(code_point);
    return;
  }
  code_point -= 0x10000;
  // For 0x1F600: 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 & 0x3FF = 0x200 gives DE00.
  out += static_cast<char16_t>(0xD800 + (code_point >> 10));
  out += static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    // For U+00E9: 0xE9 >> 6 = 3 gives 0xC3, and 0xE9 & 0x3F = 0x29 gives 0xA9.
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Covers C0 controls and DEL, all below 0x80.
bool is_control(char32_t code_point) { return code_point < 0x20 || code_point == 0x7F; }

void append_escaped(std::string& out, unsigned char byte) {
  // "\xNN" takes four characters plus the terminator.
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  out += escaped;
}

}  // namespace

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // Each UTF-8 byte yields at most one UTF-16 unit, so this reserve covers the whole output.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    char32_t code_point;
    std::size_t length;
    char32_t smallest;  // below this the sequence is an overlong form
    if (lead < 0x80) {
      code_point = lead, length = 1, smallest = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      code_point = lead & 0x1F, length = 2, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      code_point = lead & 0x0F, length = 3, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      code_point = lead & 0x07, length = 4, smallest = 0x10000;
    } else {
      // A lone continuation byte (0x80 to 0xBF) or a lead of 0xF8 or above starts no valid
      // sequence.
      return std::nullopt;
    }
    // The sequence would run past the end of the text.
    if (text.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char continuation = static_cast<unsigned char>(text[i + k]);
      if ((continuation & 0xC0) != 0x80) return std::nullopt;
      code_point = (code_point << 6) | (continuation & 0x3F);
    }
    // C0 80 decodes to 0, below 0x80, and is refused as overlong; ED A0 80 decodes to the
    // surrogate 0xD800; F4 90 80 80 decodes to 0x110000.
    if (code_point < smallest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
      return std::nullopt;
    append_utf16(out, code_point);
    i += length;
  }
  return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::optional<char32_t> code_point = next_code_point(text, i);
    if (!code_point) return std::nullopt;
    append_utf8(out, *code_point);
  }
  return out;
}

bool is_valid_utf16(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (!next_code_point(text, i)) return false;
  return true;
}

std::string utf16_for_display(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // An unpaired surrogate is shown as U+FFFD; next_code_point has already moved past it, so the
    // loop goes on.
    const char32_t code_point = next_code_point(text, i).value_or(replacement_character);
    // Control code points are below 0x80, so the cast to a byte loses nothing.
    if (is_control(code_point))
      append_escaped(out, static_cast<unsigned char>(code_point));
    else
      append_utf8(out, code_point);
  }
  return out;
}

std::string bytes_for_display(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are copied unchanged, so text that is not valid UTF-8 is passed through
    // as is.
    if (is_control(byte))
      append_escaped(out, byte);
    else
      out += c;
  }
  return out;
}

std::string quote_path(std::string_view path) { return "'" + bytes_for_display(path) + "'"; }

std::string quote_name(std::u16string_view name) { return "'" + utf16_for_display(name) + "'"; }

char16_t fold_case(char16_t unit) {
  // Each range maps its lower-case letters to upper case by a fixed offset, or pairs them as
  // (upper, lower) with the upper case at an even or an odd position.
  if (unit >= u'a' && unit <= u'z') return unit - 0x20;
  // For example 0xFE goes to 0xDE.
  if (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7) return unit - 0x20;  // à..þ except ÷
  if (unit == 0xFF) return 0x178;                                        // ÿ -> Ÿ
  // İ and ı (U+0130, U+0131) are no pair of each other and stay as they are.
  const bool even_upper_pairs = (unit >= 0x100 && unit <= 0x12F) || (unit >= 0x132 && unit <= 0x137) ||
                                (unit >= 0x14A && unit <= 0x177);
  // Clearing bit 0 maps 0x101 to 0x100 and leaves 0x100 as it is.
  if (even_upper_pairs) return unit & ~1;
  const bool odd_upper_pairs = (unit >= 0x139 && unit <= 0x148) || (unit >= 0x179 && unit <= 0x17E);
  // An even unit is the lower case of the odd unit before it: 0x13A goes to 0x139.
  if (odd_upper_pairs) return (unit & 1) ? unit : unit - 1;
  // Also covers ϊ and ϋ: 0x3CA and 0x3CB go to 0x3AA and 0x3AB.
  if (unit >= 0x3B1 && unit <= 0x3CB && unit != 0x3C2) return unit - 0x20;  // α..ϋ except ς
  if (unit == 0x3C2) return 0x3A3;                                          // ς -> Σ
  if (unit == 0x3AC) return 0x386;                                          // ά
  // 0x3AD to 0x3AF go to 0x388 to 0x38A.
  if (unit >= 0x3AD && unit <= 0x3AF) return unit - 0x25;                   // έ ή ί
  if (unit == 0x3CC) return 0x38C;                                          // ό
  // 0x3CD and 0x3CE go to 0x38E and 0x38F.
  if (unit == 0x3CD || unit == 0x3CE) return unit - 0x3F;                   // ύ ώ
  if (unit >= 0x430 && unit <= 0x44F) return unit - 0x20;                   // а..я
  // 0x450 to 0x45F go to 0x400 to 0x40F.
  if (unit >= 0x450 && unit <= 0x45F) return unit - 0x50;                   // ѐ..џ
  // Every other unit, upper case letters and surrogates included, is returned unchanged.
  return unit;
}

}  // namespace onefile
