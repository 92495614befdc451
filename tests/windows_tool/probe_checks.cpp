/*
 * Prints each check's outcome on a line of its own and counts failures in one file-local counter,
 * which the probes read for their exit status.
 */
#include "probe_checks.h"

#include <windows.h>

#include <cstdio>

namespace {

int failures = 0;

}  // namespace

void check(bool condition, const char* what) {
  std::printf("%s: %s\n", condition ? "ok" : "FAILED", what);
  if (!condition) ++failures;
}

int failed_checks() { return failures; }

void write_file(const std::wstring& path, const std::string& content) {
  // CREATE_ALWAYS empties a file that exists and makes one that does not.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
}
