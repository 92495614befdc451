// Holding a directory while it is in use, creating one already held, and renaming one through
// its hold.
//
// In use means held: a handle with list access that shares read and write but not delete.
// While one is open the system refuses to rename or remove the directory (sharing violation),
// so a start that wants to take a directory that may be another's opens it with delete access
// (refused while anyone holds it) and renames it to a name of its own before it removes it.
// Files inside can still be written and removed. Under Wine a handle with only attribute access
// does not take part in sharing, as on Windows; list access does, and Wine then refuses the
// rename as Windows does (seen).
#pragma once

#include <windows.h>

// How often, and how far apart, a hold is tried again while another start briefly keeps the
// directory from being shared (publishing or taking it): 50 tries 20 ms apart outlast both by
// far.
constexpr int hold_attempts = 50;
constexpr DWORD hold_retry_ms = 20;

// What a hold shares: reading and writing, never deletion (nor renaming).
constexpr DWORD hold_share = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Opens the directory `path` with `access` (list access included) and hold_share, trying again
// while the open meets a sharing violation, `attempts` times in all (1: a sharing violation is
// not waited out). Returns the handle, or INVALID_HANDLE_VALUE with `error` set to the last
// failure's code (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when there is no such
// directory).
HANDLE hold_directory(const wchar_t* path, DWORD access, DWORD& error, int attempts = hold_attempts);

// Opens the directory `path` to take it: with delete access, which the system refuses while
// anyone holds it (not waited out: ERROR_SHARING_VIOLATION), list and attribute access and
// READ_CONTROL (its owner and access list may be judged through the handle), never through a
// link at its last level. INVALID_HANDLE_VALUE with `error` (ERROR_DIRECTORY for a file or a
// link) when it cannot be had. Under Wine a link to a directory opens as that directory: a
// listing, which shows it as a link, is what tells it apart.
HANDLE open_to_take(const wchar_t* path, DWORD& error);

// Takes the directory `path` as open_to_take opens it and renames it to the full path
// `new_path` through that handle (rename_held_directory), once `accept` (when not null) accepts
// the handle; the handle is closed either way. The rename proves that no one held it. True
// when it was renamed; else false with `error` when the open or the rename failed (unchanged
// when `accept` refused).
bool take_directory(const wchar_t* path, const wchar_t* new_path, bool (*accept)(HANDLE taken, void* context),
                    void* context, DWORD& error);

// Creates the directory `path` (a full path of at most path_capacity units whose parent exists)
// and opens it with `access` (list access included) and hold_share in one system call
// (NtCreateFile with FILE_CREATE), so that no moment passes between its creation and its hold
// in which another could take it. `security` is the new directory's security descriptor, or
// null for the one it inherits. Returns the handle, or INVALID_HANDLE_VALUE with `error`
// (ERROR_ALREADY_EXISTS when something of that name exists, ERROR_PATH_NOT_FOUND when its
// parent does not).
HANDLE create_held_directory(const wchar_t* path, DWORD access, const SECURITY_DESCRIPTOR* security, DWORD& error);

// Renames the directory that `held` (opened with delete access) names to the full path
// `new_path` (shorter than path_capacity units) through that handle, never replacing anything:
// the same rename as MoveFileExW without MOVEFILE_REPLACE_EXISTING, but of the very directory
// the handle holds. False with `error` when it did not happen (ERROR_ALREADY_EXISTS when
// `new_path` exists).
bool rename_held_directory(HANDLE held, const wchar_t* new_path, DWORD& error);
