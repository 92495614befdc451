// Checks of `build`'s settings that run before the long compression, so that a typing error
// fails at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace onefile {

// Why `text` (a text setting: company, product, description, path spec, file names) cannot go
// into a launcher, or nothing when it can: it is not valid UTF-8, or it holds a control
// character.
std::optional<std::string> setting_text_fault(const std::string& text);

// The four numbers of a version "A.B.C.D", each from 0 to 65535; throws OnefileError for
// anything else.
std::array<std::uint16_t, 4> version_numbers(const std::string& version);

// Refuses (OnefileError) a target-directory path spec that the launcher could not expand, that
// is most likely a typing error, or that names a directory shared between runs: an empty spec,
// a group naming no keyword, a "}" outside a group, a "{" inside one, a group left open at the
// end, or a last level without {PID}, {TIME_US} or {RANDOM} (in any case). The last level is
// what follows the last backslash or slash (trailing ones aside), or the last group whose value
// may hold a backslash (a path keyword, {COMPANY} or {PRODUCT}), that group included. A run's
// clean-up removes that directory, so it must be one that no other run uses.
void check_path_spec(const std::string& spec);

// The last level of the target-directory path spec `spec` (one check_path_spec accepts) when it
// has no literal text of its own, only groups ("{RANDOM}", "{PID}"): a launcher never sweeps
// up such directories that killed runs left, since other programs' directories have names of
// that shape (any run of digits, any 11 units of the random alphabet). Empty otherwise.
std::string unswept_last_level(const std::string& spec);

// Refuses (OnefileError) the parent spec of a cached launcher (--cache): what the launcher could
// not expand, as check_path_spec does, and any of {PID}, {TIME_US}, {RANDOM} and {TIME} anywhere,
// whose values change between starts; the last-level rule does not apply, since a cache is a
// fixed directory that no run removes.
void check_cache_path_spec(const std::string& spec);

}  // namespace onefile
