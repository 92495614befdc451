// Creating the directories that entries are written into.
//
// Directories that exist, or have been made, are remembered in a list, so that the many entries
// sharing a directory cost one system call between them. The user's home directory counts as
// existing from the first request on. Paths are compared exactly, case included.
#pragma once

#include <cstddef>

// How many directory paths the list remembers; later ones are still created, not remembered.
constexpr int created_directories_capacity = 1024;

// Writes the parent of `path` into `parent` (path_capacity units): `path` cut at its last
// backslash at index 1 or higher. False when there is none, since a backslash at index 0 names
// the root rather than a parent. A path that does not fit ends the run
// silently.
bool parent_directory(const wchar_t* path, wchar_t* parent);

// True when `path` exists, is remembered as existing, or is a bare drive ("C:"); creates it
// when needed. False when the creation failed for another reason than an existing directory.
// Reports nothing. The first call of the process first records the home directory.
bool ensure_directory(const wchar_t* path);

// Makes sure, as far as it can, that every ancestor of `path` exists (not `path` itself),
// climbing until a level succeeds and then creating each level below it once more on the way
// down. Reports nothing.
void create_parent_directories(const wchar_t* path);
