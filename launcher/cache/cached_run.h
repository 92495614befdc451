// A cached launcher's run: the application is unpacked once into a cache directory that stays,
// and every start runs it from there in its own process.
#pragma once

// With target_directory holding the cache directory's full path (its last level the content
// id): makes sure the cache is there and complete, then runs the main module in this process
// exactly as a child of the default mode does (driver/main_module.h), with
// ZOBRIN_ONEFILE_DIRECTORY and ZOBRIN_ORIGINAL_ARGV0 set as for a child and argument 0 replaced
// by the launcher's module path; returns what `run_code` returns.
//   warm: the cache is there; entries missing or of the wrong size are rewritten in place
//         (cache/cache_repair.h); nothing is decoded when none is
//   cold: abandoned working directories beside it are removed, the application is unpacked
//         (pipelined) into a fresh working directory, which is renamed to the cache's name and
//         then mended like a warm start's cache; a start that loses that rename to another
//         removes its own working directory and does the same with the winner's cache
// A start that creates the cache, or finds its last-used mark a day old, refreshes the mark and
// removes the product's caches that nobody used for unused_cache_age (cache/cache_names.h).
// A cache directory, or a parent of it, that cannot be created or held ends the run with
// "Error, couldn't create cache directory '<path>'." and the system error (status 2); a damaged
// cache that this start may not write with "Error, couldn't complete cache directory
// '<path>'." and ERROR_ACCESS_DENIED.
int run_cached(int argc, wchar_t** argv);
