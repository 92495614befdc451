// Names and ages in a cached launcher's cache: pure logic, so that tables test it directly.
//
// A cache is a directory named by its content id (onefile_format::content_id_length lower-case
// hex digits) below a parent chosen by the path spec, for example
// {CACHE_DIR}\{COMPANY}\{PRODUCT}\{VERSION}\0123456789abcdef. A start that finds no cache
// unpacks into a working directory beside it, named "<content id>~work-<pid>-<random>", and
// renames that to the content id when it is complete. Beside each cache lies its index of
// directory times, "<content id>.times" (cache/cache_times.h). Only names of these shapes are
// ever removed by a launcher (an index with its cache); anything else in those directories is
// left alone.
//
// Ages are FILETIME values (100 ns units): a cache's last-write time is its last-used mark.
#pragma once

#include <cstddef>
#include <cstdint>

// What separates the content id from the rest of a working directory's name.
inline constexpr wchar_t work_marker[] = L"~work-";

// Writes "~work-<process_id>-<random>" into `out` (`capacity` units, NUL included): what
// follows the content id in a working directory's name, and a cache file's name while it is
// repaired. Ends the run silently when it does not fit.
void make_work_suffix(std::uint32_t process_id, const wchar_t* random, wchar_t* out, std::size_t capacity);

// What follows a cache's name in the name of its index of directory times.
inline constexpr wchar_t times_suffix[] = L".times";

// Writes the path of the index of the cache `cache` (a full path) into `path` (path_capacity
// units); ends the run silently when it does not fit.
void times_path_of(const wchar_t* cache, wchar_t* path);

// True when `name` is exactly a content id: content_id_length digits 0-9 and a-f.
bool is_content_id(const wchar_t* name);

// True when `name` is a content id, the work marker and at least one more unit: a working
// directory of some launcher of this shape, live or left behind.
bool is_work_name(const wchar_t* name);

// FILETIME units in a day.
inline constexpr std::uint64_t filetime_day = 864000000000ULL;

// A start refreshes the cache's last-used mark when it is at least this old, so that a cache
// in daily use is written to at most once a day (and the housekeeping runs as rarely).
inline constexpr std::uint64_t last_used_refresh_interval = filetime_day;

// A cache of the same product whose mark is at least this old, and that no running instance
// holds, is removed by the housekeeping of another cache: long enough that a version kept in
// use beside a newer one (used at least monthly) never loses its cache, short enough that
// upgrades do not pile up.
inline constexpr std::uint64_t unused_cache_age = 30 * filetime_day;

// True when a mark written at `last_used` should be refreshed at `now`: it is a refresh
// interval old, or lies more than one in the future (a clock set back).
bool last_used_mark_due(std::uint64_t last_used, std::uint64_t now);

// True when a cache last used at `last_used` may be removed at `now` (unused_cache_age). A mark
// in the future never makes a cache removable.
bool cache_unused_long_enough(std::uint64_t last_used, std::uint64_t now);
