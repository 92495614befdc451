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

// An open-addressing table of entry indices plus one (0: an empty slot), at most half full.
struct index_table {
  std::size_t* slots;
  std::size_t mask;
};

// The manifest's entries in the attached data's order, and the tables the check looks them up
// in: every entry by its whole name (ASCII letters case folded, as the file system matches most
// names; the build tool refuses names that differ only so), and the distinct directory parts of
// the names, each by the first entry that holds it.
struct cache_index {
  const cache_entry* entries;
  std::size_t count;
  index_table by_name;
  std::size_t* directory_lengths;   // per entry: the units before its last backslash
  std::uint32_t* directory_hashes;  // per entry: the hash its own name's hash continues
  std::size_t* directory_owners;    // per distinct directory: its first entry
  std::size_t directory_count;
};

// Reads the manifest of `length` bytes at `manifest` (config/build_config.h), which must stay
// valid while the index is used. A malformed or empty manifest ends the run with "Error,
// couldn't decode attached data.", as a damaged configuration does elsewhere; no memory for the
// tables ends it with "Error, couldn't allocate memory.".
cache_index load_cache_index(const unsigned char* manifest, std::uint64_t length);

// Compares `directory` (a full path) with the manifest: sets damaged[i] (index.count flags) for
// every entry that is missing there, is not a plain file, or has another size, and returns how
// many are. A directory that cannot be opened counts as holding nothing. Lists each directory
// of the application once (GetFileInformationByHandleEx with the full directory information, a
// few hundred names per call) rather than asking about each file.
std::size_t find_damaged_entries(const cache_index& index, const wchar_t* directory, bool* damaged);
