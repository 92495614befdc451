// What the console probes of the Windows tool share: their checks, each printed on a line of its
// own, and the files they make.
#pragma once

#include <string>

// Prints "ok: WHAT" or "FAILED: WHAT" and counts a failure.
void check(bool condition, const char* what);

// How many checks failed so far.
int failed_checks();

// Writes `content` to a new (or emptied) file at `path`.
void write_file(const std::wstring& path, const std::string& content);
