#include "base/unicode.h"

#include <algorithm>
#include <cstdio>

#include "base/upcase_table.h"

namespace onefile {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Decodes the code point at `text[index]` and advances `index` past it; nothing (with `index`
// past the offending unit) for an unpaired surrogate.
std::optional<char32_t> next_code_point(std::u16string_view text, std::size_t& index) {
  const char32_t unit = text[index++];
  if (is_low_surrogate(unit)) return std::nullopt;
  if (!is_high_surrogate(unit)) return unit;
  if (index == text.size() || !is_low_surrogate(text[index])) return std::nullopt;
  const char32_t low = text[index++];
  return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
}

// Decodes the UTF-8 sequence at `text[index]` and advances `index` past it; nothing (with
// `index` past its first byte) when it is malformed: a stray or unknown byte, a sequence cut
// short, an overlong form, an encoded surrogate or a value past U+10FFFF.
std::optional<char32_t> next_utf8_code_point(std::string_view text, std::size_t& index) {
  const unsigned char lead = static_cast<unsigned char>(text[index]);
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
    ++index;
    return std::nullopt;
  }
  if (text.size() - index < length) {
    ++index;
    return std::nullopt;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char continuation = static_cast<unsigned char>(text[index + k]);
    if ((continuation & 0xC0) != 0x80) {
      ++index;
      return std::nullopt;
    }
    code_point = (code_point << 6) | (continuation & 0x3F);
  }
  if (code_point < smallest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    ++index;
    return std::nullopt;
  }
  index += length;
  return code_point;
}

void append_utf16(std::u16string& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out += static_cast<char16_t>(code_point);
    return;
  }
  code_point -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (code_point >> 10));
  out += static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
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

void append_escaped(std::string& out, unsigned char byte) {
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  out += escaped;
}

// `text` converted code point by code point, each decoded by `decode` (which advances the index
// past it) and appended by `append`. A malformed code point becomes U+FFFD when `replace` is
// set, and ends the conversion with nothing when it is not.
template <typename Out, typename Text, typename Decode, typename Append>
std::optional<Out> convert(Text text, Decode decode, Append append, bool replace) {
  Out out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::optional<char32_t> code_point = decode(text, i);
    if (!code_point && !replace) return std::nullopt;
    append(out, code_point.value_or(replacement_character));
  }
  return out;
}

}  // namespace

bool is_control_character(char32_t code_point) { return code_point < 0x20 || code_point == 0x7F; }

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  return convert<std::u16string>(text, next_utf8_code_point, append_utf16, false);
}

std::u16string utf8_to_utf16_replacing(std::string_view text) {
  return *convert<std::u16string>(text, next_utf8_code_point, append_utf16, true);
}

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
  return convert<std::string>(text, next_code_point, append_utf8, false);
}

std::string utf16_to_utf8_replacing(std::u16string_view text) {
  return *convert<std::string>(text, next_code_point, append_utf8, true);
}

bool is_valid_utf16(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (!next_code_point(text, i)) return false;
  return true;
}

std::string utf16_for_display(std::u16string_view text) {
  const auto append_shown = [](std::string& out, char32_t code_point) {
    if (is_control_character(code_point))
      append_escaped(out, static_cast<unsigned char>(code_point));
    else
      append_utf8(out, code_point);
  };
  return *convert<std::string>(text, next_code_point, append_shown, true);
}

std::string bytes_for_display(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (is_control_character(byte))
      append_escaped(out, byte);
    else
      out += c;
  }
  return out;
}

std::string quote_path(std::string_view path) { return "'" + bytes_for_display(path) + "'"; }

std::string quote_name(std::u16string_view name) { return "'" + utf16_for_display(name) + "'"; }

char16_t fold_case(char16_t unit) {
  const UpcaseRun* const end = upcase_runs + upcase_run_count;
  // The last run that starts at or before `unit`: the only one that may cover it.
  const UpcaseRun* run = std::upper_bound(upcase_runs, end, unit,
                                          [](char16_t value, const UpcaseRun& candidate) { return value < candidate.first; });
  if (run == upcase_runs) return unit;
  --run;
  const unsigned offset = unit - run->first;
  if (offset % run->stride != 0 || offset / run->stride >= run->count) return unit;
  return static_cast<char16_t>(unit + run->delta);
}

}  // namespace onefile
