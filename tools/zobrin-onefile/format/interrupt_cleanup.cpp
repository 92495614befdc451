#include "format/interrupt_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

namespace onefile {
namespace {

// A path slot goes from free to claimed while its path is written, and to ready once a handler
// may read it.
enum SlotState : int { free_slot, claimed_slot, ready_slot };

struct PathSlot {
  std::atomic<int> state{free_slot};
  RemovedOnSignal::Kind kind = RemovedOnSignal::Kind::file;
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free atomics");

PathSlot path_slots[max_paths_removed_on_signal];

// A directory read in one system call at a time; removing entries while reading may make the
// reading skip some, so the removal goes over the directory again until it is empty.
constexpr int directory_removal_passes = 4;
constexpr std::size_t directory_buffer_size = 4096;

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes the entries of `directory` (files, and directories that are empty) in one pass over
// it; true when it removed any. getdents64 is a bare system call, unlike readdir, which may
// allocate.
bool remove_entries_once(int directory) {
  if (::lseek(directory, 0, SEEK_SET) != 0) return false;
  bool removed = false;
  alignas(dirent64) char buffer[directory_buffer_size];
  for (;;) {
    const ssize_t got = ::getdents64(directory, buffer, sizeof buffer);
    if (got <= 0) return removed;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (is_dot_or_dot_dot(entry->d_name)) continue;
      removed = ::unlinkat(directory, entry->d_name, 0) == 0 ||
                ::unlinkat(directory, entry->d_name, AT_REMOVEDIR) == 0 || removed;
    }
  }
}

void remove_directory(const char* path) {
  const int directory = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return;
  for (int pass = 0; pass < directory_removal_passes && remove_entries_once(directory); ++pass) {
  }
  ::close(directory);
  ::rmdir(path);
}

void remove_paths() {
  for (const PathSlot& slot : path_slots) {
    if (slot.state != ready_slot) continue;
    if (slot.kind == RemovedOnSignal::Kind::file)
      ::unlink(slot.path);
    else
      remove_directory(slot.path);
  }
}

}  // namespace

RemovedOnSignal::RemovedOnSignal(const std::string& path, Kind kind) : slot_(-1) {
  if (path.size() >= PATH_MAX) return;
  for (int i = 0; i < max_paths_removed_on_signal; ++i) {
    PathSlot& slot = path_slots[i];
    int expected = free_slot;
    if (!slot.state.compare_exchange_strong(expected, claimed_slot)) continue;
    slot.kind = kind;
    path.copy(slot.path, path.size());
    slot.path[path.size()] = '\0';
    slot.state = ready_slot;
    slot_ = i;
    return;
  }
}

RemovedOnSignal::~RemovedOnSignal() {
  if (slot_ >= 0) path_slots[slot_].state = free_slot;
}

TerminationSignalsHeld::TerminationSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal_number : termination_signals) sigaddset(&held, signal_number);
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

TerminationSignalsHeld::~TerminationSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void clean_up_on_signal() noexcept {
  const int saved_errno = errno;
  remove_paths();
  errno = saved_errno;
}

}  // namespace onefile
