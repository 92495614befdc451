// Creating the directories that files are written into.
//
// Directories that exist, or have been made, are remembered in a list, so that the many entries
// sharing a directory cost one system call between them. The user's home directory counts as
// existing from the first request on. Paths are compared exactly, case included, the most
// recently remembered first (an application's entries come directory by directory).
//
// Used by one thread at a time: the parent's unpack makes every directory on the walk's thread,
// before it hands an entry to a writer (payload/entry_writers.h).
#pragma once

#include <windows.h>

#include "files/run_record.h"

// How many directory paths the list remembers: beyond that, each newly remembered path takes
// the place of the oldest (never the home directory's).
constexpr int remembered_directories_capacity = 1024;

class directory_maker {
 public:
  // `find_home` writes the user's home directory into its argument (path_capacity units); the
  // first request of this maker calls it, before anything else, and remembers the result.
  // `security` is the descriptor of every directory it creates (files/directory_security.h),
  // or null for the one each inherits; it must outlive the maker.
  explicit directory_maker(void (*find_home)(wchar_t* home), const SECURITY_DESCRIPTOR* security = nullptr)
      : find_home_(find_home), security_(security) {}
  ~directory_maker();
  directory_maker(const directory_maker&) = delete;
  directory_maker& operator=(const directory_maker&) = delete;

  // True when `path` exists, is remembered as existing, or is a bare drive ("C:"); creates it
  // when needed and tells `record` (when not null) that it did. False when the creation failed
  // for another reason than an existing directory. Reports nothing.
  bool ensure(const wchar_t* path, run_record* record);

  // Makes sure, as far as it can, that every ancestor of `path` exists (not `path` itself),
  // climbing until a level succeeds and then creating each level below it once more on the
  // way down. Reports nothing.
  void create_parents(const wchar_t* path, run_record* record);

  // ensure(path), and when that fails create_parents(path) and ensure(path) once more: a
  // directory with whatever ancestors it lacks. Returns whether `path` exists in the end.
  bool ensure_with_parents(const wchar_t* path, run_record* record);

 private:
  void remember(const wchar_t* path);
  bool is_remembered(const wchar_t* path) const;

  void (*find_home_)(wchar_t* home);
  const SECURITY_DESCRIPTOR* security_;
  wchar_t* remembered_[remembered_directories_capacity] = {};
  int count_ = 0;
  int oldest_ = 1;  // the entry `remember` replaces once the list is full
};
