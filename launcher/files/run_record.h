// What one unpack created on disk, so that its clean-up removes that and nothing else.
//
// When the unpack created its target directory itself, the clean-up removes it whole
// (everything inside belongs to the run), and nothing inside needs recording. When the target
// directory existed already (a fixed path spec such as "{TEMP}" or "{PROGRAM_DIR}" names a
// directory that holds other files), the record holds every file the unpack wrote (created or
// truncated) and every directory it created below the target, in creation order; the clean-up
// removes those alone, each created directory with its whole tree, and everything that was
// there before stays. Directories above the target that the unpack created are never recorded:
// another run may be creating its own target directory next to this one.
//
// Written by the unpack, one call right after each successful creation (on the main thread, or
// on the parent's writer threads for the files they create); read by the clean-up, on the main thread or on the console handler's thread while the main
// thread may still be unpacking. One lock guards the record, so no path is ever seen half
// written. Paths are compared exactly with the target, from which every path of the unpack is
// made.
#pragma once

#include <windows.h>

#include "text/wide_text.h"

class run_record {
 public:
  // An empty record of an unpack into `target` (a full path, copied).
  explicit run_record(const wchar_t* target);
  ~run_record();
  run_record(const run_record&) = delete;
  run_record& operator=(const run_record&) = delete;

  const wchar_t* target() const { return target_; }

  // True once directory_created(target()) was called: the unpack made its target directory, so
  // nothing below it existed before.
  bool target_created() const;

  // Right after CreateDirectoryW succeeded for `path`: notes that the unpack created the target
  // directory (`path` equal to it) or a directory below it (recorded unless the unpack created
  // the target). A path elsewhere is ignored.
  void directory_created(const wchar_t* path);

  // Right after CreateFileW created or truncated the entry file `path`: recorded when it lies
  // below the target directory and the unpack did not create that. A path that cannot be
  // copied for want of memory is not recorded, so it stays after the clean-up: the record never
  // makes the clean-up remove more than the unpack created.
  void file_written(const wchar_t* path);

  // Calls `visit(path, context)` for each path the clean-up removes: the target directory alone
  // when the unpack created it, else every recorded path in creation order (none before
  // anything was created). Holds the record's lock throughout, so a recording meanwhile waits.
  void visit_outputs(void (*visit)(const wchar_t* path, void* context), void* context) const;

 private:
  struct recorded_path;

  bool is_below_target(const wchar_t* path) const;
  void append(const wchar_t* path);  // with the lock held

  mutable SRWLOCK lock_ = SRWLOCK_INIT;
  bool target_created_ = false;
  recorded_path* first_ = nullptr;
  recorded_path* last_ = nullptr;
  wchar_t target_[path_capacity];
};
