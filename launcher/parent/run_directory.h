// The default mode's run directory: created and held by the parent from the first moment.
#pragma once

#include <windows.h>

#include "files/directories.h"
#include "files/run_record.h"

// Access of the parent's hold on its run directory (files/held_directory.h).
constexpr DWORD run_directory_hold_access = FILE_LIST_DIRECTORY | SYNCHRONIZE;

// Creates `record`'s target directory held (create_held_directory), making its missing
// parents with `directories` (never recorded: another run may be creating its own directory
// beside it), and tells `record` that the run created it. A directory that exists already (a
// spec without {RANDOM}) is held as it is. Returns the hold, or INVALID_HANDLE_VALUE when there
// is none: something else stands in the way, which the unpack then meets and reports as
// before. A directory this run created is removed again at exit() when it is still empty
// then, so that a run that fails before it writes anything (damaged attached data) leaves
// nothing behind, as when the unpack made the directory for its first file.
HANDLE create_run_directory(run_record& record, directory_maker& directories);
