/*
 * Makes or holds the parent's run directory. create_run_directory first tries to create it held
 * and private, making missing parents once on ERROR_PATH_NOT_FOUND, and otherwise holds an
 * existing one and requires it to be private. A file in the way yields INVALID_HANDLE_VALUE.
 * abandon_run_directory releases run_directory_hold and removes the directory only if this run
 * created it.
 */
#include "parent/run_directory.h"

#include "diag/trace.h"
#include "files/held_directory.h"
#include "parent/cleanup.h"
#include "platform/platform.h"

namespace {

// True when `held` is a directory: a file of the run directory's name is held no further.
bool holds_a_directory(HANDLE held) {
  FILE_BASIC_INFO basic = {};
  // A failed query counts as not a directory, so the hold is then dropped.
  return win.GetFileInformationByHandleEx(held, FileBasicInfo, &basic, sizeof basic) &&
         (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

HANDLE create_run_directory(run_record& record, directory_maker& directories, const private_directories& trusted) {
  const wchar_t* path = record.target();
  DWORD error = ERROR_SUCCESS;
  HANDLE held = create_held_directory(path, run_directory_hold_access, &trusted.descriptor, error);
  // Only a missing parent is worth a second try; any other error is judged below.
  if (held == INVALID_HANDLE_VALUE && error == ERROR_PATH_NOT_FOUND) {
    directories.create_parents(path, nullptr);
    held = create_held_directory(path, run_directory_hold_access, &trusted.descriptor, error);
  }
  if (held != INVALID_HANDLE_VALUE) {
    record.directory_created(path);
    trace({"created the run directory, held and private to this account, SYSTEM and Administrators"});
    return held;
  }
  if (error != ERROR_ALREADY_EXISTS) {
    trace({"the run directory could not be created (error ", error, "): the unpack reports it"});
    return INVALID_HANDLE_VALUE;
  }
  trace({"the run directory exists already: held, and checked to be private"});
  held = hold_directory(path, run_directory_hold_access, error);
  // One that cannot be held cannot be read either: that is reported.
  if (held == INVALID_HANDLE_VALUE) require_private_directory_at(path, trusted);
  // A file or link of that name is let go, so the unpack meets it and reports it.
  if (held == INVALID_HANDLE_VALUE || !holds_a_directory(held)) {
    if (held != INVALID_HANDLE_VALUE) win.CloseHandle(held);
    return INVALID_HANDLE_VALUE;
  }
  require_private_directory(held, path, trusted);
  return held;
}

void abandon_run_directory(const run_record& record) {
  if (const HANDLE hold = run_directory_hold.exchange(nullptr)) win.CloseHandle(hold);
  // RemoveDirectoryW fails on a non-empty directory, so anything already written stays.
  if (record.target_created()) win.RemoveDirectoryW(record.target());
}
