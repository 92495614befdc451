// The default mode's run directory: created and held by the parent from the first moment.
#pragma once

#include <windows.h>

#include "files/directories.h"
#include "files/directory_security.h"
#include "files/run_record.h"

// Access of the parent's hold on its run directory (files/held_directory.h), which also reads
// an existing directory's owner and access list.
constexpr DWORD run_directory_hold_access = FILE_LIST_DIRECTORY | SYNCHRONIZE | READ_CONTROL;

// Creates `record`'s target directory held (create_held_directory) and private to `trusted`
// (files/directory_security.h), making its missing parents with `directories` (never recorded:
// another run may be creating its own directory beside it), and tells `record` that the run
// created it. A directory that exists already (a spec without {RANDOM}) is held as it is and
// must be private (require_private_directory: otherwise the run ends with its message before
// anything is written). Returns the hold, or INVALID_HANDLE_VALUE when a file stands in the
// way, which the unpack then meets and reports as before.
HANDLE create_run_directory(run_record& record, directory_maker& directories, const private_directories& trusted);

// For a run whose unpack failed, before its report ends the process: releases the parent's
// hold on the run directory (run_directory_hold) and, when this run created the directory,
// removes it if it is still empty (RemoveDirectoryW removes nothing else), so that a run that
// fails before it writes anything (damaged attached data) leaves nothing behind, as when the
// unpack made the directory for its first file. Main thread, inside its writing phase, so that
// no clean-up runs meanwhile.
void abandon_run_directory(const run_record& record);
