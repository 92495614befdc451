// UTF-16 forms of the tool's UTF-8 paths and texts for the wide Windows functions, and back.
#pragma once

#include <string>
#include <string_view>

namespace onefile::platform {

// `text` in UTF-16; throws OnefileError when it is not UTF-8 (the tool's paths come from the
// UTF-16 command line or the system, so this means a damaged path).
std::wstring wide_text(const std::string& text);

// `text` in UTF-8, an unpaired surrogate becoming U+FFFD: for texts the system gives, which
// need not be well-formed UTF-16.
std::string utf8_text(std::wstring_view text);

// `path` as an extended-length path (\\?\C:\..., \\?\UNC\server\share\...), made absolute
// against the current directory and with '/' turned into '\', so that paths past MAX_PATH work.
// Device paths (\\.\...) and paths already extended stay as they are.
std::wstring extended_path(const std::string& path);

}  // namespace onefile::platform
