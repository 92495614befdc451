#include "files/removal_walk.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cwchar>

#include "platform/platform.h"
#include "process/processors.h"
#include "text/extended_path.h"
#include "text/wide_text.h"

namespace {

// Reserved stack of a helper thread, which needs next to none: a walk keeps its levels in its
// state.
constexpr std::size_t helper_stack_size = 64 * 1024;

struct removal;

// One open search per directory level below the starting directory, with the length of that
// directory's path and how many subtrees the walker had handed to helpers when it entered it.
struct open_level {
  HANDLE search;
  std::size_t length;
  std::uint64_t handed_before;
};

// One thread's walk through a tree.
struct walker {
  wchar_t path[extended_path_capacity];  // the path being walked, in extended-length form
  // A level adds at least two units ("\x") to a path that must fit extended_path_capacity, so
  // no walk goes deeper than this.
  open_level levels[extended_path_capacity / 2];
  WIN32_FIND_DATAW found;  // the entry a search has just read
  std::size_t index;       // in its removal's walkers
  removal* sharing;        // the removal whose idle helpers it hands subtrees to, or null
  std::uint64_t handed;    // subtrees handed to helpers so far
  std::size_t outstanding;  // of those, the ones not removed yet (under the removal's lock)
};

// The threads of one removal of a tree: the calling thread's walker first, then the helpers'.
struct removal {
  walker* walkers[max_removal_threads] = {};
  HANDLE helpers[max_removal_threads] = {};
  std::size_t count = 1;
  bool has_subtree[max_removal_threads] = {};  // helper i removes the tree at walkers[i]->path
  std::size_t giver[max_removal_threads] = {};  // the walker that handed it
  bool quit = false;
  // Guards the above (but `count`, set before any handing out) and the walkers' `outstanding`.
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
  // Helpers waiting for a subtree; changed under the lock, read without it to skip it when 0.
  std::atomic<std::size_t> idle{0};
};

// The state of the calls that cannot get memory for their own, one at a time.
walker spare_walker;
SRWLOCK spare_lock = SRWLOCK_INIT;

bool is_directory(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool is_link(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// w.path cut back to its first `length` units, followed by a separator and `name`; false
// (w.path left cut) when that does not fit.
bool descend(walker& w, std::size_t length, const wchar_t* name, std::size_t& new_length) {
  w.path[length] = L'\0';
  const bool separator = length == 0 || w.path[length - 1] != L'\\';
  const std::size_t name_length = std::wcslen(name);
  new_length = length + (separator ? 1 : 0) + name_length;
  if (new_length + 1 > extended_path_capacity) return false;
  if (separator) w.path[length] = L'\\';
  std::wmemcpy(w.path + new_length - name_length, name, name_length + 1);
  return true;
}

// Opens the search of the directory whose path is the first `length` units of w.path and reads
// its first entry into w.found.
HANDLE open_search(walker& w, std::size_t length) {
  std::size_t pattern_length = 0;
  if (!descend(w, length, L"*", pattern_length)) return INVALID_HANDLE_VALUE;
  const HANDLE search =
      win.FindFirstFileExW(w.path, FindExInfoBasic, &w.found, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  w.path[length] = L'\0';
  return search;
}

// Hands the directory w.path names to an idle helper of w's removal; false when none is idle.
bool hand_to_helper(walker& w) {
  removal& sharing = *w.sharing;
  if (sharing.idle.load() == 0) return false;
  const exclusive_hold guard(sharing.lock);
  for (std::size_t helper = 1; helper < sharing.count; ++helper) {
    if (sharing.has_subtree[helper]) continue;
    copy_text(sharing.walkers[helper]->path, extended_path_capacity, w.path);
    sharing.has_subtree[helper] = true;
    sharing.giver[helper] = w.index;
    --sharing.idle;
    ++w.handed;
    ++w.outstanding;
    win.WakeAllConditionVariable(&sharing.changed);
    return true;
  }
  return false;
}

// Returns once every subtree w handed to a helper is removed.
void wait_for_handed_subtrees(walker& w) {
  removal& sharing = *w.sharing;
  const exclusive_hold guard(sharing.lock);
  while (w.outstanding > 0) win.SleepConditionVariableSRW(&sharing.changed, &sharing.lock, INFINITE, 0);
}

// Removes everything below the directory that w.path names, then the directory itself,
// without recursion: one open search per level. A subdirectory goes to an idle helper instead,
// whole; a directory from whose tree one went is removed once the helpers are done with it.
void remove_directory_tree(walker& w) {
  std::size_t depth = 0;
  const std::size_t root_length = std::wcslen(w.path);
  w.levels[0] = {open_search(w, root_length), root_length, w.handed};
  bool have_entry = w.levels[0].search != INVALID_HANDLE_VALUE;
  for (;;) {
    const open_level level = w.levels[depth];
    if (!have_entry) {
      // This level is done: close its search and remove the directory itself.
      if (level.search != INVALID_HANDLE_VALUE) win.FindClose(level.search);
      w.path[level.length] = L'\0';
      if (w.handed != level.handed_before) wait_for_handed_subtrees(w);
      remove_entry(w.path, FILE_ATTRIBUTE_DIRECTORY);
      if (depth == 0) return;
      --depth;
      have_entry = win.FindNextFileW(w.levels[depth].search, &w.found) != FALSE;
      continue;
    }
    std::size_t length = 0;
    const DWORD attributes = w.found.dwFileAttributes;
    if (!is_dot_name(w.found.cFileName) && descend(w, level.length, w.found.cFileName, length)) {
      if (!is_directory(attributes) || is_link(attributes)) {
        remove_entry(w.path, attributes);
      } else if (w.sharing == nullptr || !hand_to_helper(w)) {
        ++depth;
        w.levels[depth] = {open_search(w, length), length, w.handed};
        have_entry = w.levels[depth].search != INVALID_HANDLE_VALUE;
        continue;
      }
    }
    have_entry = win.FindNextFileW(level.search, &w.found) != FALSE;
  }
}

// A helper: removes each subtree it is handed, until its removal quits.
DWORD WINAPI run_helper(void* parameter) {
  walker& w = *static_cast<walker*>(parameter);
  removal& sharing = *w.sharing;
  win.AcquireSRWLockExclusive(&sharing.lock);
  for (;;) {
    while (!sharing.has_subtree[w.index] && !sharing.quit)
      win.SleepConditionVariableSRW(&sharing.changed, &sharing.lock, INFINITE, 0);
    if (!sharing.has_subtree[w.index]) break;
    win.ReleaseSRWLockExclusive(&sharing.lock);
    remove_directory_tree(w);
    win.AcquireSRWLockExclusive(&sharing.lock);
    sharing.has_subtree[w.index] = false;
    --sharing.walkers[sharing.giver[w.index]]->outstanding;
    ++sharing.idle;
    win.WakeAllConditionVariable(&sharing.changed);
  }
  win.ReleaseSRWLockExclusive(&sharing.lock);
  return 0;
}

void reset_walker(walker& w, std::size_t index, removal* sharing) {
  w.index = index;
  w.sharing = sharing;
  w.handed = 0;
  w.outstanding = 0;
}

// Removes the directory tree at first.path with up to `threads` threads: first's own, and
// helpers for as many more as can be had.
void remove_tree_with_helpers(walker& first, std::size_t threads) {
  removal sharing;
  sharing.walkers[0] = &first;
  reset_walker(first, 0, nullptr);
  for (std::size_t index = 1; index < threads && index < max_removal_threads; ++index) {
    auto* helper = static_cast<walker*>(std::malloc(sizeof(walker)));
    if (helper == nullptr) break;
    reset_walker(*helper, index, &sharing);
    sharing.walkers[index] = helper;
    sharing.helpers[index] =
        win.CreateThread(nullptr, helper_stack_size, run_helper, helper, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (sharing.helpers[index] == nullptr) {
      std::free(helper);
      break;
    }
    sharing.count = index + 1;
    ++sharing.idle;
  }
  if (sharing.count > 1) first.sharing = &sharing;
  remove_directory_tree(first);
  if (sharing.count == 1) return;
  {
    const exclusive_hold guard(sharing.lock);
    sharing.quit = true;
    win.WakeAllConditionVariable(&sharing.changed);
  }
  for (std::size_t index = 1; index < sharing.count; ++index) {
    win.WaitForSingleObject(sharing.helpers[index], INFINITE);
    win.CloseHandle(sharing.helpers[index]);
    std::free(sharing.walkers[index]);
  }
}

// Calls `work(w, threads)` with a walker of its own and `threads`, or, without the memory for
// one, with the spare walker (waiting for it) and one thread.
template <typename Work>
void with_walker(std::size_t threads, Work work) {
  if (auto* own = static_cast<walker*>(std::malloc(sizeof(walker)))) {
    work(*own, threads);
    std::free(own);
    return;
  }
  const exclusive_hold guard(spare_lock);
  work(spare_walker, 1);
}

}  // namespace

void remove_path_tree_with_threads(const wchar_t* path, std::size_t threads) {
  with_walker(threads, [path](walker& w, std::size_t usable_threads) {
    if (!to_extended_path(path, w.path, extended_path_capacity)) return;
    const DWORD attributes = win.GetFileAttributesW(w.path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (is_directory(attributes) && !is_link(attributes))
      remove_tree_with_helpers(w, usable_threads);
    else
      remove_entry(w.path, attributes);
  });
}

bool remove_entry(const wchar_t* path, DWORD attributes) {
  const auto remove = [&] {
    return is_directory(attributes) ? win.RemoveDirectoryW(path) : win.DeleteFileW(path);
  };
  if (remove()) return true;
  const DWORD error = win.GetLastError();
  if (error != ERROR_ACCESS_DENIED || is_link(attributes)) return false;
  return win.SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL) && remove();
}

void remove_path_tree(const wchar_t* path) {
  remove_path_tree_with_threads(path, removal_threads_for_processors(usable_processor_count()));
}

bool path_exists(const wchar_t* path) {
  bool exists = false;
  with_walker(1, [path, &exists](walker& w, std::size_t) {
    exists = to_extended_path(path, w.path, extended_path_capacity) &&
             win.GetFileAttributesW(w.path) != INVALID_FILE_ATTRIBUTES;
  });
  return exists;
}
