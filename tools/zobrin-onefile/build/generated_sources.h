// The per-image sources that `build` generates from the kit's templates, whose fields (a name
// between at signs) are filled in with texts escaped for their language.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace onefile {

// Why `text` cannot go into a generated source, or nothing when it can: it is not valid UTF-8,
// or it holds a control character (a line break would end the string it stands in).
std::optional<std::string> source_text_fault(const std::string& text);

// `text` as a C wide-string literal, L"...". `text` must pass source_text_fault.
std::string c_wide_literal(const std::string& text);

// `text` for the inside of a .rc string: backslashes escaped, quotes doubled. `text` must pass
// source_text_fault.
std::string rc_string_text(const std::string& text);

// "A,B,C,D" for a version "A.B.C.D" of four numbers from 0 to 65535; throws OnefileError for
// anything else.
std::string version_numbers(const std::string& version);

// Refuses (OnefileError) a target-directory path spec that the launcher could not expand, that
// is most likely a typing error, or that names a directory shared between runs: an empty spec,
// a group naming no keyword, a "}" outside a group, a "{" inside one, a group left open at the
// end, or a last level without {PID}, {TIME_US} or {RANDOM} (in any case). The last level is
// what follows the last backslash or slash (trailing ones aside), or the last group whose value may
// hold a backslash (a path keyword, {COMPANY} or {PRODUCT}), that group included. A run's
// clean-up removes that directory, so it must be one that no other run uses.
void check_path_spec(const std::string& spec);

// `template_text` with each @NAME@ replaced by `fields`' value for NAME. Throws OnefileError
// for a field that the template uses but `fields` lacks.
std::string fill_template(const std::string& template_text, const std::map<std::string, std::string>& fields);

}  // namespace onefile
