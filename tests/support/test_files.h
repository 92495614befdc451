// Small file-system helpers for tests: whole-file reads and writes, existence checks and a
// scratch directory whose name depends only on the running test, so that a death test's child
// process (which runs the test body again) finds the same paths as its parent.
#pragma once

#include <windows.h>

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

// A FILETIME as one number of 100 ns units, and back.
unsigned long long as_number(const FILETIME& time);
FILETIME as_file_time(unsigned long long value);

// FILETIME units in a minute.
constexpr unsigned long long filetime_minute = 600000000ULL;

// Sets the creation and last-write times of the file or directory `path` to `age` FILETIME
// units ago. Wine shows as a creation time the earlier of the Unix change and modification
// times, so there the last-write time is what ages it; Windows keeps the creation time apart.
void make_older(const std::wstring& path, unsigned long long age);

// Makes `link` a Unix symbolic link to `target` (a directory or a file) with /bin/ln. Wine cannot
// make a Windows link (CreateSymbolicLinkW succeeds without making anything;
// FSCTL_SET_REPARSE_POINT fails with ERROR_NOT_SUPPORTED), but it shows a link to a directory as
// a directory with FILE_ATTRIBUTE_REPARSE_POINT, the way Windows shows a junction, and a link to
// a file as a plain file. False, making nothing, when not under Wine; a failed ln fails the
// calling test.
bool make_unix_link(const std::wstring& link, const std::wstring& target);

// <temp>\zobrin-<suite>-<test>: the same in a death test's child as in its parent. Created if
// missing; its content is left alone. Removed with everything in it when the test ends, by the
// test program's own process (a death test's child never ends the test).
std::wstring per_test_directory();
