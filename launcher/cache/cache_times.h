// A warm start's fast check: the last-write times of the cache's directories, recorded in an
// index beside the cache (`<content id>.times` in its parent), against the times found now.
//
// The file system moves a directory's last-write time whenever an entry in it is created,
// removed or renamed (NTFS and Wine's Unix file systems alike), and moves nothing when a file's
// content or size changes in place. The index holds, for every directory of the application
// (those that hold its files, the cache itself among them), the time it had when a check of its
// names and sizes found it complete. A directory whose time is still that one holds the same
// names; only the others need listing (cache/cache_contents.h). What this cannot see: a file
// changed in place with its name kept (the daily background check's part, as its size), and a
// directory put back with its recorded time restored (a copy that keeps times, a time set back).
//
// What makes a recorded time trustworthy:
// - It must be settled: a file system stamps with a clock that trails the system's by up to a
//   tick (15.6 ms on Windows, a jiffy on Linux), or rounds to whole seconds (two on FAT), so two
//   changes within one step of it get the same time. A time is recorded only when it lies clearly
//   before the moment it was read (time_settled); any change after that reading gets a later
//   time. An unsettled one is recorded as 0, which vouches for nothing.
// - The times are read before the directories are listed: a change after the reading moves
//   the time away from the recorded one, a change before it is in the listing.
// - The index is written only on a volume that keeps access lists (NTFS, ReFS): anyone could
//   write one on FAT or exFAT, whose directory times are not relied on either. And only when
//   its own stamp shows the volume's clock not trailing this machine's (a network share whose
//   server lags would make a recent time look settled).
// - It lies in the cache's parent, whose owner and access list every start checks before it
//   reads the index: whoever can write the index could write the cache itself.
// - A reader never takes a partial index for a whole one: the writer opens it without sharing
//   (a reader's open, or another writer's, fails meanwhile and counts as no index), and a
//   checksum over its words makes a write cut short (a crash, a full disk) read as damaged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cache/cache_contents.h"

// How long before it was read a time must lie to be recorded (FILETIME units): 0.2 s, a dozen
// Windows clock ticks; 3 s for a time on a whole second, which a file system that keeps whole
// seconds (one, or two on FAT) may have rounded down.
inline constexpr std::uint64_t settle_margin = 2000000;
inline constexpr std::uint64_t whole_second_settle_margin = 30000000;

// True when the directory time `time`, read at `now`, lies its margin or more before it.
bool time_settled(std::uint64_t time, std::uint64_t now);

// An index in memory, laid out as on disk in 64-bit words: a tag and version, the number of
// directories, their times (in the manifest's directory order, 0 for none), and a checksum of
// the words before it.
struct times_record {
  std::uint64_t* words;
  std::size_t count;
  std::uint64_t* times() const { return words + 2; }
};

// A record of `count` times, all 0. No memory for it ends the run with "Error, couldn't
// allocate memory.".
times_record allocate_times_record(std::size_t count);

// Its size on disk in bytes.
std::size_t times_record_bytes(std::size_t count);

// Writes the tag, count and checksum of `record` around its times.
void seal_times_record(const times_record& record);

// True when `record`'s tag, count and checksum are those seal_times_record writes.
bool times_record_sound(const times_record& record);

// Reads the index at `path` into `record`; one that is missing, cannot be read, or is damaged
// (another length, tag, count or checksum) leaves every time 0.
void read_times_record(const wchar_t* path, const times_record& record);

// Seals `record` and writes it to `path` (see above for when it is not written or not kept);
// returns whether the index is there afterwards. Reports nothing: without an index the next
// start lists every directory.
bool write_times_record(const wchar_t* path, const times_record& record);

// Reads the last-write time of every directory of `index` below `root` (one attribute query
// each, no listing) and compares it with `times` (index.directory_count): a directory whose
// time is the recorded one, not 0, is left alone; every other is marked in `listed`
// (index.directory_count flags) and its time in `times` replaced by the one read, or by 0 when
// that is not settled or the path is no plain directory. Returns how many are marked.
std::size_t take_directory_times(const cache_index& index, const wchar_t* root, std::uint64_t* times, bool* listed);
