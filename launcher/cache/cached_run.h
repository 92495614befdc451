// A cached launcher's run: the application is unpacked once into a cache directory that stays,
// and every start runs it from there in its own process.
#pragma once

#include <cstddef>

#include "config/build_config.h"

// What the check of a cache (or of a working directory before it is published) found, as
// values for a caller to report.
enum class cache_verdict : unsigned char {
  warm,      // every directory's recorded time vouched for it: nothing was listed
  checked,   // directories were listed (no index, or their times moved) and nothing was missing
  repaired,  // entries were missing or of another size there and were written again
};

struct cache_check {
  cache_verdict verdict;
  std::size_t listed;   // directories listed
  std::size_t damaged;  // entries missing or of another size in them
};

// With `cache_directory` the cache directory's full path (its last level the content id, from
// `config`'s path spec): makes sure the cache is there and complete, then runs the main module
// in this process exactly as a child of the default mode does (application/main_module.h),
// with the application's variables set as for a child and argument 0 replaced by the
// launcher's module path; returns what `run_code` returns, once a splash is closed.
//   warm: the cache is there; the directories whose last-write times differ from those in its
//         index (cache/cache_times.h), every one without an index, are listed, and entries
//         missing there or of the wrong size are rewritten in place (cache/cache_repair.h);
//         nothing is decoded when none is; the index is written anew when anything was listed
//   cold: abandoned working directories beside it are removed, the application is unpacked
//         (pipelined, with the configuration's splash shown: splash/splash.h) into a fresh
//         working directory, which is checked whole and mended and then renamed to the cache's
//         name, its index written beside it; a start that loses that rename to another
//         removes its own working directory and checks (and mends) the winner's as a warm
//         start does
// A start that creates the cache, or finds its last-used mark a day old, refreshes the mark and
// removes the product's caches that nobody used for unused_cache_age (cache/cache_names.h), in
// the configuration's housekeeping scope; the latter also checks the whole cache beside the
// application (cache/background_check.h). A cache directory, or a parent of it, that cannot be
// created, published or held ends the run with "Error, couldn't create cache directory
// '<path>'." and the system error (status 2); a damaged cache that this start may not write
// with "Error, couldn't complete cache directory '<path>'." and ERROR_ACCESS_DENIED.
int run_cached(const build_configuration& config, const wchar_t* cache_directory, int argc, wchar_t** argv);
