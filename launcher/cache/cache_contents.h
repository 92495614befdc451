// What a cache must hold, from the build's manifest, and how a directory measures up to it.
//
// Only names and sizes are compared: a file whose content was changed in place but kept its
// size passes. That keeps a warm start at one listing per directory of the application, where
// hashing the content would read every byte on every start.
#pragma once

#include <cstddef>
#include <cstdint>

// One file the cache must hold: its name relative to the cache directory (backslash separated,
// in place in the configuration) and its size.
struct cache_entry {
  const wchar_t* name;
  std::uint64_t size;
};

// The manifest's entries, in the attached data's order; set by load_cache_entries on the main
// thread and read-only afterwards.
extern const cache_entry* cache_entries;
extern std::size_t cache_entry_count;

// Reads the configuration's manifest (driver/build_config.h). A malformed or empty manifest
// ends the run with "Error, couldn't decode attached data.", as a damaged configuration does
// elsewhere; no memory for the tables ends it with "Error, couldn't allocate memory.".
void load_cache_entries();

// Compares `directory` (a full path) with the manifest: sets damaged[i] (cache_entry_count
// flags) for every entry that is missing there, is not a plain file, or has another size, and
// returns how many are. A directory that cannot be opened counts as holding nothing. Lists
// each directory of the application once (GetFileInformationByHandleEx with the full directory
// information, a few hundred names per call) rather than asking about each file.
std::size_t find_damaged_entries(const wchar_t* directory, bool* damaged);
