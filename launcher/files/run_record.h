// What this run created on disk, so that its clean-up removes that and nothing else.
//
// When this run created the target directory itself, the clean-up removes it whole (everything
// inside belongs to the run), and nothing inside needs recording. When the target directory
// existed already (a fixed path spec such as "{TEMP}" or "{PROGRAM_DIR}" names a directory that
// holds other files), the record holds every file the unpack wrote (created or truncated) and
// every directory it created below the target, in creation order; the clean-up removes those
// alone, each created directory with its whole tree, and everything that was there before stays.
// Directories above the target that this run created are never recorded: another run may be
// creating its own target directory next to this one.
//
// Written by the unpack on the main thread, one call right after each successful creation;
// read by the clean-up, on the main thread or on the console handler's thread while the main
// thread may still be unpacking. One lock guards the record, so no path is ever seen half
// written. The record lives for the process; paths are compared exactly with target_directory,
// from which every path of the unpack is made.
#pragma once

// Main thread, right after CreateDirectoryW succeeded for `path`: notes that this run created
// the target directory (`path` equal to it) or a directory below it (recorded unless the run
// created the target). A path elsewhere is ignored.
void record_created_directory(const wchar_t* path);

// Main thread, right after CreateFileW created or truncated the entry file `path`: recorded
// when it lies below the target directory and this run did not create that. A path that cannot be copied
// for want of memory is not recorded, so it stays after the clean-up: the record never makes
// the clean-up remove more than the run created.
void record_written_file(const wchar_t* path);

// Calls `visit(path, context)` for each path the clean-up removes: the target directory alone
// when this run created it, else every recorded path in creation order (none before anything was
// created). Holds the record's lock throughout, so a recording meanwhile waits.
void visit_run_outputs(void (*visit)(const wchar_t* path, void* context), void* context);
