// Mending a cache in place: the entries found missing or of the wrong size are written again
// from the attached data, without disturbing an instance that runs from the cache meanwhile.
#pragma once

#include "cache/cache_contents.h"
#include "config/build_config.h"
#include "files/directories.h"

// Rewrites every entry of `index` marked in `damaged` (index.count flags) below the cache
// directory `directory`, decoding `config`'s attached data and making missing directories with
// `directories`: each is written to a fresh working name beside it
// ("<name>~work-<pid>-<random>") and renamed over its name, so no instance ever opens a file
// half written. The directory is never removed or renamed, and sound files are not touched.
// Decodes the attached data only up to the last damaged entry. A file that cannot be written
// ends the run with "Error, failed to open '<path>' for writing." (as unpacking does); one that
// cannot be replaced (a module that a running instance has loaded, on Windows) with
// "Error, couldn't repair cache file '<path>'." and the system error.
void repair_cache_entries(const cache_index& index, const build_configuration& config, directory_maker& directories,
                          const wchar_t* directory, const bool* damaged);
