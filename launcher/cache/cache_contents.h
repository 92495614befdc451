// What a cache must hold, from the build's manifest, and how a directory measures up to it.
//
// Only names and sizes are compared: a file whose content was changed in place but kept its
// size passes. That keeps a check at one listing per directory of the application, where
// hashing the content would read every byte on every start.
#pragma once

#include <atomic>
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
// the names, each by the first entry that holds it. The distinct directories are numbered in
// the order their first entries come, the cache directory itself (top-level files) among them.
struct cache_index {
  const cache_entry* entries;
  std::size_t count;
  index_table by_name;
  std::size_t* directory_lengths;   // per entry: the units before its last backslash
  std::uint32_t* directory_hashes;  // per entry: the hash its own name's hash continues
  std::size_t* entry_directories;   // per entry: the number of its directory
  std::size_t* directory_owners;    // per directory: its first entry
  std::size_t directory_count;
};

// Room for one batch of a directory's listing: a few hundred names per call. Each thread that
// checks a cache has its own.
struct directory_listing {
  alignas(8) unsigned char bytes[64 * 1024];
};

// Reads the manifest of `length` bytes at `manifest` (config/build_config.h), which must stay
// valid while the index is used. A malformed or empty manifest ends the run with "Error,
// couldn't decode attached data.", as a damaged configuration does elsewhere; no memory for the
// tables ends it with "Error, couldn't allocate memory.".
cache_index load_cache_index(const unsigned char* manifest, std::uint64_t length);

// Writes the full path of directory number `number` below `root` into `path` (path_capacity
// units): `root` itself for the top-level files' directory.
void directory_path(const cache_index& index, const wchar_t* root, std::size_t number, wchar_t* path);

// What find_damaged_entries returns when `stop` was set before it listed every directory.
constexpr std::size_t check_stopped = static_cast<std::size_t>(-1);

// Compares `root` (a full path) with the manifest in the directories that `listed` marks
// (index.directory_count flags; null: every directory): sets damaged[i] (index.count flags) for
// every entry of those directories that is missing there, is not a plain file, or has another
// size, clears it for every other entry, and returns how many are set. A directory that cannot
// be opened counts as holding nothing. Lists each such directory once (GetFileInformationByHandleEx
// with the full directory information, a few hundred names per call into `listing`) rather than
// asking about each file. With `stop` (another thread's request), looks at it before each
// directory and returns check_stopped once it is set.
std::size_t find_damaged_entries(const cache_index& index, const wchar_t* root, const bool* listed, bool* damaged,
                                 directory_listing& listing, const std::atomic<bool>* stop = nullptr);
