/*
 * Creates directories on demand and remembers paths known to exist, so later requests skip the
 * system call. ensure seeds the list with the home directory on first use; create_parents climbs
 * recursively until a level succeeds, then retries each lower level; ensure_with_parents combines
 * both.
 */
#include "files/directories.h"

#include <cstdlib>
#include <cwchar>

#include "platform/platform.h"

directory_maker::~directory_maker() {
  for (int i = 0; i < count_; ++i) std::free(remembered_[i]);
}

void directory_maker::remember(const wchar_t* path) {
  // Without memory for the copy the path is simply not remembered.
  wchar_t* copy = _wcsdup(path);
  if (copy == nullptr) return;
  if (count_ < remembered_directories_capacity) {
    remembered_[count_++] = copy;
    return;
  }
  std::free(remembered_[oldest_]);
  remembered_[oldest_] = copy;
  // Slot 0 holds the home directory that the first ensure remembered, so replacement wraps to 1,
  // not 0.
  oldest_ = oldest_ + 1 < remembered_directories_capacity ? oldest_ + 1 : 1;
}

bool directory_maker::is_remembered(const wchar_t* path) const {
  // Newest first: the full list wraps around at oldest_.
  const int newest = count_ < remembered_directories_capacity ? count_ - 1 : oldest_ - 1;
  for (int step = 0, i = newest; step < count_; ++step, i = i > 0 ? i - 1 : count_ - 1)
    if (std::wcscmp(remembered_[i], path) == 0) return true;
  return false;
}

bool directory_maker::ensure(const wchar_t* path, run_record* record) {
  if (count_ == 0) {
    wchar_t home[path_capacity];
    find_home_(home);
    remember(home);
  }
  if (is_remembered(path)) return true;
  if (std::wcslen(path) == 2 && path[1] == L':') return true;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, const_cast<SECURITY_DESCRIPTOR*>(security_), FALSE};
  if (win.CreateDirectoryW(path, security_ != nullptr ? &attributes : nullptr)) {
    if (record != nullptr) record->directory_created(path);
  } else if (win.GetLastError() != ERROR_ALREADY_EXISTS) {
    return false;
  }
  remember(path);
  return true;
}

void directory_maker::create_parents(const wchar_t* path, run_record* record) {
  wchar_t parent[path_capacity];
  if (!parent_directory(path, parent)) return;
  // Example: for C:\a\b\c with only C: present, ensuring C:\a\b fails, the recursion creates C:\a,
  // and C:\a\b is then retried here.
  if (!ensure(parent, record)) {
    create_parents(parent, record);
    ensure(parent, record);
  }
}

bool directory_maker::ensure_with_parents(const wchar_t* path, run_record* record) {
  if (ensure(path, record)) return true;
  create_parents(path, record);
  return ensure(path, record);
}
