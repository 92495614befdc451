// Small file-system helpers for tests: whole-file reads and writes, existence checks and a
// scratch directory whose name depends only on the running test, so that a death test's child
// process (which runs the test body again) finds the same paths as its parent.
#pragma once

#include <string>
#include <vector>

// The whole content of a file; `found` reports whether it could be opened.
std::string read_file(const std::wstring& path, bool* found = nullptr);

// Creates or truncates `path` and writes `content`.
void write_file(const std::wstring& path, const std::string& content);

bool file_exists(const std::wstring& path);
bool directory_exists(const std::wstring& path);

// Paths of every file below `directory`, relative to it, sorted.
std::vector<std::wstring> files_below(const std::wstring& directory);

// <temp>\zobrin-<suite>-<test>: the same in a death test's child as in its parent. Created if
// missing; its content is left alone. Removed with everything in it when the test ends, by the
// test program's own process (a death test's child never ends the test).
std::wstring per_test_directory();
