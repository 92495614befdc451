/*
 * Keeps a fixed table of paths for signal handlers to remove, filled and emptied by
 * RemovedOnSignal objects without locks or allocation. A constructor claims a free slot with a
 * compare-exchange, writes the path and then marks it ready. The destructor frees the slot, and
 * for_each_registered_path passes on only ready slots.
 */
#include "platform/removal_registry.h"

#include <atomic>

namespace onefile::platform {
namespace {

// A path slot goes from free to claimed while its path is written, and to ready once a handler
// may read it.
enum SlotState : int { free_slot, claimed_slot, ready_slot };

struct PathSlot {
  std::atomic<int> state{free_slot};
  RemovedOnSignal::Kind kind = RemovedOnSignal::Kind::file;
  std::atomic<File::Native> open_file{-1};
  char path[max_removed_path_bytes];
};
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free atomics");
static_assert(std::atomic<File::Native>::is_always_lock_free, "signal handlers need lock-free atomics");

PathSlot path_slots[max_paths_removed_on_signal];

}  // namespace

RemovedOnSignal::RemovedOnSignal(const std::string& path, Kind kind) : slot_(-1) {
  // A path too long for its terminator, or a full table, leaves slot_ at -1, so nothing is
  // registered and the other members do nothing.
  if (path.size() >= max_removed_path_bytes) return;
  for (int i = 0; i < max_paths_removed_on_signal; ++i) {
    PathSlot& slot = path_slots[i];
    int expected = free_slot;
    if (!slot.state.compare_exchange_strong(expected, claimed_slot)) continue;
    slot.kind = kind;
    slot.open_file = -1;
    path.copy(slot.path, path.size());
    slot.path[path.size()] = '\0';
    // Set only after the kind and path are written, so a handler never reads a half-copied path.
    slot.state = ready_slot;
    slot_ = i;
    return;
  }
}

RemovedOnSignal::~RemovedOnSignal() {
  if (slot_ >= 0) path_slots[slot_].state = free_slot;
}

void RemovedOnSignal::set_open_file(const File& file) {
  if (slot_ >= 0) path_slots[slot_].open_file = file.native();
}

void for_each_registered_path(void (*remove)(const RegisteredPath& registered)) noexcept {
  for (const PathSlot& slot : path_slots)
    if (slot.state == ready_slot) remove({slot.kind, slot.path, slot.open_file});
}

}  // namespace onefile::platform
