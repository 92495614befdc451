// The cache's directories on disk: holding one while it is in use, publishing a working
// directory, refreshing the last-used mark and the housekeeping of other starts' leftovers.
//
// In use means held: every start keeps a handle on its cache directory for its whole life,
// opened with list access and sharing read and write but not delete. While any such handle is
// open the system refuses to rename or remove the directory (sharing violation), so a
// housekeeping start proves that nobody uses a directory by renaming it first, and only then
// removes it (files/held_directory.h). A working directory is held the same way (with delete
// access of its own, which also renames it when it is published), so a live one is never taken
// for one that a killed start left behind. Wine does not refuse to remove a loaded DLL or a
// directory holding open files, which Windows does; nothing here relies on those refusals.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Access of the handle that a start keeps on its cache: list access takes part in sharing;
// attribute writing refreshes the last-used mark through it; its owner and access list are
// read through it (files/directory_security.h).
constexpr DWORD cache_hold_access = FILE_LIST_DIRECTORY | FILE_WRITE_ATTRIBUTES | READ_CONTROL;

// How often, and how far apart, the rename that publishes a cache is tried while it is refused
// for another reason than an existing cache: as often and as far apart as a removal is tried
// (parent/cleanup.h), which outlasts a scanner that holds a file just written.
constexpr int publish_attempts = 21;
constexpr DWORD publish_retry_ms = 100;

// Capacity of a work suffix's buffer: the marker, a process id and a random text fit easily.
constexpr std::size_t work_suffix_capacity = 64;

// Writes a fresh "~work-<this process's id>-<random>" into `suffix` (cache/cache_names.h).
void fresh_work_suffix(wchar_t (&suffix)[work_suffix_capacity]);

// Holds the cache directory `path` for the rest of the process: with cache_hold_access, or,
// where that is refused (a read-only cache), with list and read-control access alone, so that
// the mark is then never written. `writable` tells which. Same results as hold_directory
// (files/held_directory.h).
HANDLE hold_cache_directory(const wchar_t* path, bool& writable, DWORD& error);

// Creates a fresh working directory "<content_id>~work-<pid>-<random>" in `parent` (a full
// path that exists) with the descriptor `security`, held with delete access from its creation
// on (create_held_directory); writes its path into `path` (path_capacity units). Returns
// INVALID_HANDLE_VALUE with `error` when the directory cannot be created.
HANDLE create_work_directory(const wchar_t* parent, const wchar_t* content_id, const SECURITY_DESCRIPTOR* security,
                             wchar_t* path, DWORD& error);

// Renames the working directory held by `work` to `final_path` through that handle
// (rename_held_directory), never replacing anything. A refusal other than ERROR_ALREADY_EXISTS is tried again, up to
// publish_attempts times publish_retry_ms apart. False with `error` (ERROR_ALREADY_EXISTS when
// another start published first, else the last refusal) when it did not happen.
bool publish_work_directory(HANDLE work, const wchar_t* final_path, DWORD& error);

// Sets the last-used mark (the last-write time) of the directory held writably by `held` to
// now when last_used_mark_due says so, and returns whether it did. A mark that cannot be read
// counts as due.
bool refresh_last_used_mark_when_due(HANDLE held);

// Removes every working directory in `parent` (is_work_name) that nobody holds: each is
// renamed to a fresh working name of this process (made from `content_id`, this launcher's),
// which the system refuses while its owner holds it, and then removed whole. Reports nothing.
void remove_abandoned_work_directories(const wchar_t* parent, const wchar_t* content_id);

// Removes every cache (is_content_id) in `directory` other than `keep` (a full path) whose mark
// is older than unused_cache_age and that nobody holds (renamed to a working name first, as
// above), and the abandoned working directories there. Reports nothing.
void remove_unused_caches(const wchar_t* directory, const wchar_t* keep, const wchar_t* content_id);

// remove_unused_caches in every directory (no link) in `directory`: the version directories of
// a product.
void remove_unused_caches_in_subdirectories(const wchar_t* directory, const wchar_t* keep, const wchar_t* content_id);
