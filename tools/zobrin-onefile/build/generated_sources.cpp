/*
 * Escapes text for the C and resource-script sources that build generates, checks version strings
 * and the grouping of target path specs, and fills @NAME@ fields of a template. Each function
 * stands alone and reports a refusal as OnefileError.
 */
#include "build/generated_sources.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "format/onefile_error.h"
#include "paths/path_spec_keywords.h"

namespace onefile {

std::string c_wide_literal(const std::string& text) {
  std::string literal = "L\"";
  for (const char c : text) {
    // Example: a"b becomes L"a\"b"; every other byte, UTF-8 ones included, is copied as it is.
    if (c == '\\' || c == '"') literal += '\\';
    literal += c;
  }
  return literal + '"';
}

std::string rc_string_text(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\') escaped += '\\';
    // Example: C:\x "y" becomes C:\\x ""y"".
    if (c == '"') escaped += '"';
    escaped += c;
  }
  return escaped;
}

std::string version_numbers(const std::string& version) {
  const auto is_number = [](const std::string& part) {
    // The length limit is tested before stoul, so stoul only ever sees up to five digits and
    // cannot overflow.
    return !part.empty() && part.size() <= 5 &&
           std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c) != 0; }) &&
           std::stoul(part) <= 65535;
  };
  std::vector<std::string> parts(1);
  for (const char c : version) {
    if (c == '.')
      parts.emplace_back();
    else
      parts.back().push_back(c);
  }
  if (parts.size() != 4 || !std::all_of(parts.begin(), parts.end(), is_number))
    throw OnefileError("the version must be four numbers A.B.C.D from 0 to 65535, not '" + version + "'");
  return parts[0] + ',' + parts[1] + ',' + parts[2] + ',' + parts[3];
}

void check_path_spec(const std::string& spec) {
  const auto refuse = [&](const std::string& why) {
    throw OnefileError("the path spec '" + spec + "' " + why);
  };
  if (spec.empty()) refuse("is empty");
  // The position of the unmatched '{', or npos outside a group.
  std::size_t open = std::string::npos;
  for (std::size_t i = 0; i < spec.size(); ++i) {
    if (spec[i] == '{') {
      if (open != std::string::npos) refuse("opens a group inside another");
      open = i;
    } else if (spec[i] == '}') {
      if (open == std::string::npos) refuse("closes a group it never opened");
      // Example: "a{K}b" looks up "K" exactly as written between the braces.
      const std::string group = spec.substr(open + 1, i - open - 1);
      if (find_path_spec_keyword(group.c_str()) == path_spec_keyword::none)
        refuse("names no keyword in {" + group + "}");
      open = std::string::npos;
    }
  }
  if (open != std::string::npos) refuse("leaves a group open");
}

std::string fill_template(const std::string& template_text, const std::map<std::string, std::string>& fields) {
  std::string filled;
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = template_text.find('@', at);
    // A lone '@' without a partner ends the loop and is copied literally with the rest of the
    // text.
    const std::size_t close = open == std::string::npos ? open : template_text.find('@', open + 1);
    if (close == std::string::npos) break;
    const std::string name = template_text.substr(open + 1, close - open - 1);
    const auto field = fields.find(name);
    if (field == fields.end()) throw OnefileError("template field @" + name + "@ has no value");
    // at moves past the closing '@', so an inserted value is never scanned for fields; "a@X@b"
    // with X=1 gives "a1b", and "@@" looks up the empty name.
    filled += template_text.substr(at, open - at) + field->second;
    at = close + 1;
  }
  return filled + template_text.substr(at);
}

}  // namespace onefile
