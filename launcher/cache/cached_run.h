// A cached launcher's run: the application is unpacked once into a cache directory that stays,
// and every start runs it from there in its own process.
#pragma once

#include "config/build_config.h"

// With `cache_directory` the cache directory's full path (its last level the content id, from
// `config`'s path spec): makes sure the cache is there and complete, then runs the main module
// in this process exactly as a child of the default mode does (application/main_module.h),
// with the application's variables set as for a child and argument 0 replaced by the
// launcher's module path; returns what `run_code` returns, once a splash is closed.
//   warm: the cache is there; entries missing or of the wrong size are rewritten in place
//         (cache/cache_repair.h); nothing is decoded when none is
//   cold: abandoned working directories beside it are removed, the application is unpacked
//         (pipelined, with the configuration's splash shown: splash/splash.h) into a fresh
//         working directory, which is checked and mended like a warm
//         start's cache and then renamed to the cache's name; a start that loses that rename
//         to another removes its own working directory and checks (and mends) the winner's
// A start that creates the cache, or finds its last-used mark a day old, refreshes the mark and
// removes the product's caches that nobody used for unused_cache_age (cache/cache_names.h), in
// the configuration's housekeeping scope. A cache directory, or a parent of it, that cannot be
// created, published or held ends the run with "Error, couldn't create cache directory
// '<path>'." and the system error (status 2); a damaged cache that this start may not write
// with "Error, couldn't complete cache directory '<path>'." and ERROR_ACCESS_DENIED.
int run_cached(const build_configuration& config, const wchar_t* cache_directory, int argc, wchar_t** argv);
