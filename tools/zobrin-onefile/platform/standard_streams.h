// Text written to the tool's standard output and error so that it shows whole wherever they go.
#pragma once

#include <string_view>

#include "platform/system_error.h"

namespace onefile::platform {

enum class StandardStream { output, error };

// Writes the UTF-8 `text` whole to `stream`; false with `error` set when the stream does not
// take it. On POSIX its bytes go as they are. On Windows a console shows its characters, written
// as UTF-16 whatever the console's code page (a byte that is not UTF-8 shows as U+FFFD), and a
// file or pipe gets its UTF-8 bytes with each "\n" as "\r\n", as Windows' C run time writes text.
// Each side implements it in its file.cpp, beside the file writes whose loop it shares.
bool write_text(StandardStream stream, std::string_view text, SystemError& error);

}  // namespace onefile::platform
