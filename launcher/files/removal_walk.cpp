#include "files/removal_walk.h"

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

// What a walk had to leave so far.
struct walk_outcome {
  bool left_links;
  bool refused;
  bool stopped;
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
  // Where deletions follow links: each entry's system name is compared with the walk's path,
  // which starts from its parent's system name; room for such a name (NtQueryObject's).
  bool guarded;
  alignas(UNICODE_STRING) unsigned char name[sizeof(UNICODE_STRING) + extended_path_capacity * sizeof(wchar_t)];
  const std::atomic<bool>* stop;  // looked at before each step; null: never stops
  bool keep_root;                 // the starting directory itself stays
  walk_outcome outcome;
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
bool is_plain_directory(DWORD attributes) { return is_directory(attributes) && !is_link(attributes); }

// Whether this system's deletions follow links (files/removal_walk.h): under Wine, whose ntdll
// exports wine_get_version. Asked once; two first calls at once ask twice, harmlessly.
bool deletions_follow_links() {
  static std::atomic<int> known{0};  // 0: not asked yet, 1: no, 2: yes
  if (known.load() == 0)
    known.store(win.GetProcAddress(win.GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr ? 2 : 1);
  return known.load() == 2;
}

// Opens `path` without following a reparse point, with `access` and every sharing.
HANDLE open_itself(const wchar_t* path, DWORD access) {
  return win.CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The system's own name of what `opened` reaches, into w.name (NtQueryObject: under Wine
// "\??\C:\dir" for "\\?\C:\dir", with every link on the way resolved;
// GetFinalPathNameByHandleW would say the same, but Wine's gives up beyond MAX_PATH); null when
// it cannot be had.
const UNICODE_STRING* system_name_of(walker& w, HANDLE opened) {
  ULONG returned = 0;
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(w.name);
  const bool usable = NT_SUCCESS(win.NtQueryObject(opened, ObjectNameInformation, w.name, sizeof w.name, &returned)) &&
                      name->Length >= 4 * sizeof(wchar_t) && std::wcsncmp(name->Buffer, L"\\??\\", 4) == 0;
  return usable ? name : nullptr;
}

// Opens the file at w.path (no link by its attributes) with delete access, without following
// a reparse point, when it lies where the walk names it: its system name is w.path itself
// ("\??\" for "\\?\"). Otherwise notes what stays (a link to a file, which Wine shows as a
// plain file, or a file it cannot open) and returns INVALID_HANDLE_VALUE.
HANDLE open_as_named(walker& w) {
  const HANDLE file = open_itself(w.path, DELETE | FILE_READ_ATTRIBUTES);
  if (file == INVALID_HANDLE_VALUE) {
    w.outcome.refused = true;
    return file;
  }
  const UNICODE_STRING* name = system_name_of(w, file);
  const std::size_t length = name != nullptr ? name->Length / sizeof(wchar_t) : 0;
  if (length != 0 && std::wcslen(w.path) == length && std::wmemcmp(name->Buffer + 4, w.path + 4, length - 4) == 0)
    return file;
  win.CloseHandle(file);
  w.outcome.left_links = true;
  return INVALID_HANDLE_VALUE;
}

// Rewrites w.path as its parent's system name and its own name, in extended-length form: the
// path by which a guarded walk reaches its root, and with it every entry, whose system name
// must then be that very path. A root that is itself a link to a file is then left as any such
// entry. False when the parent's name cannot be had.
bool start_from_parent_name(walker& w) {
  const std::ptrdiff_t separator = find_last(w.path, L'\\');
  if (separator <= 0) return false;
  // The parent keeps its separator where it is a drive's root ("\\?\C:\").
  const std::size_t parent_end = static_cast<std::size_t>(separator) + (w.path[separator - 1] == L':' ? 1 : 0);
  const wchar_t cut = w.path[parent_end];
  w.path[parent_end] = L'\0';
  const HANDLE parent = open_itself(w.path, FILE_READ_ATTRIBUTES);
  w.path[parent_end] = cut;
  if (parent == INVALID_HANDLE_VALUE) return false;
  const UNICODE_STRING* name = system_name_of(w, parent);
  win.CloseHandle(parent);
  if (name == nullptr) return false;
  const std::size_t length = name->Length / sizeof(wchar_t);
  const std::size_t leaf = static_cast<std::size_t>(separator) + 1;
  const std::size_t leaf_length = std::wcslen(w.path + leaf);
  const std::size_t new_leaf = length + (name->Buffer[length - 1] != L'\\' ? 1 : 0);
  if (new_leaf + leaf_length + 1 > extended_path_capacity) return false;
  std::wmemmove(w.path + new_leaf, w.path + leaf, leaf_length + 1);
  std::wmemcpy(w.path, name->Buffer, length);
  w.path[1] = L'\\';
  w.path[new_leaf - 1] = L'\\';
  return true;
}

// Removes the one file, link or empty directory at w.path, `attributes` being its attributes as
// listed, by remove_path_tree's rules, and notes in w.outcome what it had to leave. In a guarded
// walk a file is deleted through the handle that showed where it lies, a link never.
void remove_one(walker& w, DWORD attributes) {
  HANDLE checked = INVALID_HANDLE_VALUE;
  if (w.guarded && !is_plain_directory(attributes)) {
    if (is_link(attributes)) {
      w.outcome.left_links = true;
      return;
    }
    checked = open_as_named(w);
    if (checked == INVALID_HANDLE_VALUE) return;
  }
  const auto remove = [&] {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return checked != INVALID_HANDLE_VALUE
               ? win.SetFileInformationByHandle(checked, FileDispositionInfo, &disposition, sizeof disposition)
           : is_directory(attributes) ? win.RemoveDirectoryW(w.path)
                                      : win.DeleteFileW(w.path);
  };
  bool removed = remove();
  DWORD error = removed ? ERROR_SUCCESS : win.GetLastError();
  if (error == ERROR_ACCESS_DENIED && !is_link(attributes) && win.SetFileAttributesW(w.path, FILE_ATTRIBUTE_NORMAL)) {
    removed = remove();
    error = removed ? ERROR_SUCCESS : win.GetLastError();
  }
  if (checked != INVALID_HANDLE_VALUE) win.CloseHandle(checked);
  // A directory that still holds a link left behind is no refusal: nothing more can go.
  if (removed || error == ERROR_FILE_NOT_FOUND || (error == ERROR_DIR_NOT_EMPTY && w.outcome.left_links)) return;
  w.outcome.refused = true;
}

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

// Removes everything below the directory that w.path names, then the directory itself (unless
// w.keep_root), without recursion: one open search per level. A subdirectory goes to an idle
// helper instead, whole; a directory from whose tree one went is removed once the helpers are
// done with it. Ends early, closing its searches, once w.stop is set.
void remove_directory_tree(walker& w) {
  std::size_t depth = 0;
  const std::size_t root_length = std::wcslen(w.path);
  w.levels[0] = {open_search(w, root_length), root_length, w.handed};
  bool have_entry = w.levels[0].search != INVALID_HANDLE_VALUE;
  for (;;) {
    if (w.stop != nullptr && w.stop->load()) {
      for (std::size_t open = 0; open <= depth; ++open)
        if (w.levels[open].search != INVALID_HANDLE_VALUE) win.FindClose(w.levels[open].search);
      w.outcome.stopped = true;
      return;
    }
    const open_level level = w.levels[depth];
    if (!have_entry) {
      // This level is done: close its search and remove the directory itself.
      if (level.search != INVALID_HANDLE_VALUE) win.FindClose(level.search);
      w.path[level.length] = L'\0';
      if (w.handed != level.handed_before) wait_for_handed_subtrees(w);
      if (depth > 0 || !w.keep_root) remove_one(w, FILE_ATTRIBUTE_DIRECTORY);
      if (depth == 0) return;
      --depth;
      have_entry = win.FindNextFileW(w.levels[depth].search, &w.found) != FALSE;
      continue;
    }
    std::size_t length = 0;
    const DWORD attributes = w.found.dwFileAttributes;
    if (!is_dot_name(w.found.cFileName) && descend(w, level.length, w.found.cFileName, length)) {
      if (!is_plain_directory(attributes)) {
        remove_one(w, attributes);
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

// Readies `w` for a walk as walker `index` of `sharing`, with `stop` (or none).
void reset_walker(walker& w, std::size_t index, removal* sharing, const std::atomic<bool>* stop) {
  w.index = index;
  w.sharing = sharing;
  w.handed = 0;
  w.outstanding = 0;
  w.guarded = false;
  w.stop = stop;
  w.keep_root = false;
  w.outcome = {};
}

// Removes the directory tree at first.path with up to `threads` threads: first's own, and
// helpers for as many more as can be had.
void remove_tree_with_helpers(walker& first, std::size_t threads) {
  removal sharing;
  sharing.walkers[0] = &first;
  for (std::size_t index = 1; index < threads && index < max_removal_threads; ++index) {
    auto* helper = static_cast<walker*>(std::malloc(sizeof(walker)));
    if (helper == nullptr) break;
    reset_walker(*helper, index, &sharing, nullptr);
    helper->guarded = first.guarded;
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
    const walk_outcome& helped = sharing.walkers[index]->outcome;
    first.outcome.left_links = first.outcome.left_links || helped.left_links;
    first.outcome.refused = first.outcome.refused || helped.refused;
    std::free(sharing.walkers[index]);
  }
}

// Starts a walk of `path` in `w` (readied by reset_walker): its extended-length form, from its
// parent's system name where deletions follow links. Returns the root's attributes, or
// INVALID_FILE_ATTRIBUTES, with w.outcome saying why, when there is nothing to walk.
DWORD start_walk(walker& w, const wchar_t* path) {
  w.guarded = deletions_follow_links();
  if (to_extended_path(path, w.path, extended_path_capacity)) {
    const DWORD attributes = win.GetFileAttributesW(w.path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !w.guarded || start_from_parent_name(w)) return attributes;
  }
  w.outcome.refused = true;
  return INVALID_FILE_ATTRIBUTES;
}

removal_result result_of(const walk_outcome& outcome) {
  return outcome.stopped      ? removal_result::stopped
         : outcome.refused    ? removal_result::refused
         : outcome.left_links ? removal_result::left_links
                              : removal_result::removed;
}

// Removes what `path` names with up to `threads` threads, or, with a `stop`, below it alone on
// one thread in steps; with a walker of its own, or, without the memory for one, with the spare
// walker (waiting for it) and one thread.
removal_result walk(const wchar_t* path, std::size_t threads, const std::atomic<bool>* stop) {
  walker* w = static_cast<walker*>(std::malloc(sizeof(walker)));
  const bool spare = w == nullptr;
  if (spare) {
    win.AcquireSRWLockExclusive(&spare_lock);
    w = &spare_walker;
    threads = 1;
  }
  reset_walker(*w, 0, nullptr, stop);
  const DWORD attributes = start_walk(*w, path);
  w->keep_root = stop != nullptr;
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (is_plain_directory(attributes))
      remove_tree_with_helpers(*w, stop != nullptr ? 1 : threads);
    else
      remove_one(*w, attributes);
  }
  const removal_result result = result_of(w->outcome);
  if (spare)
    win.ReleaseSRWLockExclusive(&spare_lock);
  else
    std::free(w);
  return result;
}

}  // namespace

removal_result remove_path_tree_with_threads(const wchar_t* path, std::size_t threads) {
  return walk(path, threads, nullptr);
}

removal_result remove_path_tree(const wchar_t* path) {
  return walk(path, removal_threads_for_processors(usable_processor_count()), nullptr);
}

removal_result remove_directory_contents_in_steps(const wchar_t* directory, const std::atomic<bool>& stop) {
  return walk(directory, 1, &stop);
}
