// The writer threads of the parent's pipelined unpack: the window of entries handed out, and
// each writer's work on the entry it takes.
#include "payload/entry_writers.h"

#include <cwchar>

#include "interrupt/interrupt.h"
#include "platform/platform.h"
#include "text/wide_text.h"

// Signals only while the walk sleeps in walk_sleep; both run under lock_, so no wake falls between
// the flag's check and the sleep.
void entry_writers::wake_walk() {
  if (walk_waiting_) win.WakeConditionVariable(&walk_wake_);
}

void entry_writers::wake_writers() {
  if (writers_waiting_ > 0) win.WakeAllConditionVariable(&writers_wake_);
}

// The count lets wake_writers skip the call when nobody sleeps; lock_ is released during the sleep
// and held again before the decrement.
void entry_writers::writer_wait() {
  ++writers_waiting_;
  win.SleepConditionVariableSRW(&writers_wake_, &lock_, INFINITE, 0);
  --writers_waiting_;
}

void entry_writers::walk_sleep() {
  walk_waiting_ = true;
  win.SleepConditionVariableSRW(&walk_wake_, &lock_, INFINITE, 0);
  walk_waiting_ = false;
}

// Compared after the target directory, which every path shares.
bool entry_writers::earlier_file_on_path(std::uint64_t entry, const wchar_t* path) const {
  // Only entries from counts_.complete on can still be unopened, since every earlier one is
  // written whole.
  for (std::uint64_t earlier = counts_.complete; earlier < entry; ++earlier) {
    const window_entry& item = at(earlier);
    if (!item.opened && may_lie_on_path(item.path + target_length_, path + target_length_)) return true;
  }
  return false;
}

// A writer that stopped for an interrupt makes sure the walk hears of it wherever it waits.
void entry_writers::alert_walk_if_interrupted() {
  // The ring's waiters are woken after lock_ is released, so this path never holds both locks.
  if (!main_thread_interrupted()) return;
  {
    const exclusive_hold guard(lock_);
    wake_walk();
  }
  ring_.wake_waiters();
}

void entry_writers::note_failure(const unpack_failure& failure) {
  failures_.note(failure);
  {
    const exclusive_hold guard(lock_);
    // A failed open counts as opened, so earlier_file_on_path stops holding the walk back for its
    // path.
    if (failure.point.stage == failure_stage_open) entry_at(failure.point.entry).opened = true;
    wake_walk();
    wake_writers();
  }
  ring_.wake_waiters();
}

// Opens the file of `entry` (step_ring.h: may_open_in_sequence), tells the record and returns
// it; INVALID_HANDLE_VALUE when it failed (noted) or the work was stopped. No earlier entry
// still to be opened lies on its path: the walk handed it out only then (prepare).
HANDLE entry_writers::open_entry(std::uint64_t entry, window_entry& item) {
  // CREATE_NEW needs no waiting when no file is there. On a clash it waits for
  // may_open_in_sequence and then replaces, so a repeated path keeps what the later entry writes,
  // as in the sequential order.
  HANDLE file = win.CreateFileW(item.path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    {
      const exclusive_hold guard(lock_);
      while (!failures_.entry_stopped(entry) && !may_open_in_sequence(entry, counts_)) writer_wait();
      // Stopped while waiting: returns without noting a failure.
      if (failures_.entry_stopped(entry)) return INVALID_HANDLE_VALUE;
    }
    file = win.CreateFileW(item.path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      note_failure({{entry, failure_stage_open}, failure_kind::open, 0, item.path});
      return INVALID_HANDLE_VALUE;
    }
  }
  record_->file_written(item.path);
  const exclusive_hold guard(lock_);
  item.opened = true;
  item.created = true;
  wake_walk();
  wake_writers();
  return file;
}

// Points `bytes` at the `chunk` bytes at stream offset `offset`: where they lie in one step,
// else copied into the writer's scratch, the entry's lease letting go of each step's bytes
// once they are copied.
bytes_move entry_writers::read_chunk(writer_slot& slot, std::uint64_t entry, std::uint64_t offset, std::size_t chunk,
                                     const unsigned char*& bytes) {
  // The end of the entry's content, the lease's upper bound while pieces are copied.
  const std::uint64_t end = at(entry).offset + at(entry).size;
  for (std::size_t copied = 0; copied < chunk;) {
    payload_step step = {nullptr, 0};
    const bytes_move got = ring_.take_bytes_at(offset + copied, entry, step);
    if (got != bytes_move::take) return got;
    // Whole chunk within the first step: the writer reads the ring's bytes in place, which the
    // lease still holds. With 30000 bytes left in the step and a 65536-byte chunk, 30000 are
    // copied instead and the next step supplies the rest.
    if (copied == 0 && step.size >= chunk) {
      bytes = step.data;
      return bytes_move::take;
    }
    const std::size_t piece = step.size < chunk - copied ? step.size : chunk - copied;
    std::memcpy(slot.scratch + copied, step.data, piece);
    copied += piece;
    // Letting go of copied bytes lets the decoder reuse their step before the chunk is written.
    ring_.hold(entry_lease(entry), offset + copied, end);
  }
  bytes = slot.scratch;
  return bytes_move::take;
}

void entry_writers::complete_entry(window_entry& item) {
  const exclusive_hold guard(lock_);
  item.complete = true;
  while (counts_.complete < counts_.handed && at(counts_.complete).complete) ++counts_.complete;
  wake_walk();
  wake_writers();
}

// Writes `entry` whole, chunk by chunk as the sequential unpack does, and hands its file to the
// closer; a failure is noted, not reported. The entry's lease is empty when this returns.
void entry_writers::write_entry(writer_slot& slot, std::uint64_t entry) {
  window_entry& item = entry_at(entry);
  const std::uint64_t end = item.offset + item.size;
  const HANDLE file = open_entry(entry, item);
  std::uint64_t offset = item.offset;
  bool written = file != INVALID_HANDLE_VALUE;
  for (std::uint64_t chunk_index = 0; written && offset < end; ++chunk_index) {
    // The last chunk holds what is left, shorter than write_chunk_size.
    const std::size_t chunk = end - offset < write_chunk_size ? static_cast<std::size_t>(end - offset) : write_chunk_size;
    const unsigned char* bytes = nullptr;
    const bytes_move got = read_chunk(slot, entry, offset, chunk, bytes);
    DWORD count = 0;
    if (got == bytes_move::take && win.WriteFile(file, bytes, static_cast<DWORD>(chunk), &count, nullptr)) {
      // Relaxed: a count read for progress only, ordering nothing else.
      bytes_written_.fetch_add(chunk, std::memory_order_relaxed);
      offset += chunk;
      ring_.hold(entry_lease(entry), offset, end);
      continue;
    }
    written = false;
    const failure_point point = {entry, failure_stage_chunk(chunk_index)};
    // A stop result notes nothing, as the work on the entry is no longer wanted.
    if (got == bytes_move::take)
      note_failure({point, failure_kind::write, win.GetLastError()});
    else if (got == bytes_move::stream_ended)
      note_failure({point, failure_kind::decode});
  }
  // The lease is emptied whatever the outcome, so the ring can decode into its steps again.
  ring_.hold(entry_lease(entry), end, end);
  if (file != INVALID_HANDLE_VALUE) closer_.close(file);
  // A failed entry never advances counts_.complete; the walk is only alerted when an interrupt
  // caused it.
  if (written)
    complete_entry(item);
  else
    alert_walk_if_interrupted();
}

DWORD WINAPI entry_writers::run_writer(void* slot) {
  auto& own = *static_cast<writer_slot*>(slot);
  own.writers->take_entries(own);
  return 0;
}

void entry_writers::take_entries(writer_slot& slot) {
  const exclusive_hold guard(lock_);
  for (;;) {
    const writer_move move = next_writer_move(counts_, {failures_.first_entry(), 0}, failures_.writers_quit());
    if (move == writer_move::quit) return;
    if (move == writer_move::wait) {
      writer_wait();
      continue;
    }
    // Taken under lock_, so each entry goes to exactly one writer, in stream order.
    const std::uint64_t entry = counts_.taken++;
    // The write runs without lock_ so the walk and other writers go on; it is held again before
    // counts_ is read.
    win.ReleaseSRWLockExclusive(&lock_);
    write_entry(slot, entry);
    win.AcquireSRWLockExclusive(&lock_);
    // finish and prepare may be waiting for this entry to free its place.
    wake_walk();
  }
}

std::size_t entry_writers::start(std::size_t count, unsigned char* memory, run_record& record) {
  if (count > max_entry_writers) count = max_entry_writers;
  // One writer beside the walk gains nothing, so none start.
  if (count < 2) return 0;
  window_ = reinterpret_cast<window_entry*>(memory);
  counts_ = {};
  preparing_ = false;
  record_ = &record;
  target_length_ = std::wcslen(record.target());
  const std::size_t window_bytes = entry_window_capacity * sizeof(window_entry);
  for (std::size_t writer = 0; writer < count; ++writer) {
    writer_slot& slot = slots_[writer];
    // Scratch areas follow the window in `memory`, one chunk per writer.
    slot = {this, nullptr, memory + window_bytes + writer * write_chunk_size};
    slot.thread = win.CreateThread(nullptr, writer_stack_size, run_writer, &slot, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                   nullptr);
    if (slot.thread == nullptr) break;
    ++count_;
  }
  // With fewer than two started, stop joins those that run and count_ becomes 0.
  if (count_ < 2) stop();
  return count_;
}

bool entry_writers::prepare(const wchar_t* path) {
  const exclusive_hold guard(lock_);
  for (;;) {
    if (failures_.walk_must_stop()) return false;
    // Both the window's room and the path check must hold; either change only when writers open or
    // complete entries, which wake the walk.
    if (counts_.handed - counts_.complete < entry_window_capacity && !earlier_file_on_path(counts_.handed, path)) break;
    walk_sleep();
  }
  window_entry& item = entry_at(counts_.handed);
  copy_text(item.path, path_capacity, path);
  item.size = 0;
  item.offset = 0;
  item.opened = false;
  item.created = false;
  item.complete = false;
  // entries_made counts this entry even before hand_out, so a settlement knows its path.
  preparing_ = true;
  return true;
}

void entry_writers::hand_out(std::uint64_t size, std::uint64_t offset) {
  const exclusive_hold guard(lock_);
  window_entry& item = entry_at(counts_.handed);
  item.size = size;
  item.offset = offset;
  // The lease is set before handed grows, so no writer can take the entry before its content is
  // held in the ring.
  ring_.hold(entry_lease(counts_.handed), offset, offset + size);
  ++counts_.handed;
  preparing_ = false;
  wake_writers();
}

bool entry_writers::finish() {
  const exclusive_hold guard(lock_);
  // Set before the writers are woken, so their next move sees that no more entries come.
  counts_.walk_ended = true;
  wake_writers();
  for (;;) {
    if (failures_.walk_must_stop()) return false;
    if (counts_.complete >= counts_.handed) return true;
    walk_sleep();
  }
}

bool entry_writers::wait_until_settled() {
  const exclusive_hold guard(lock_);
  for (;;) {
    // An interrupt ends the wait even when the failure is not yet settled.
    if (main_thread_interrupted()) return false;
    if (failure_settled({failures_.first_entry(), 0}, counts_)) return true;
    walk_sleep();
  }
}

void entry_writers::stop() {
  if (count_ == 0) return;
  // Marked before the wake, so every woken writer sees it must quit; then each thread is joined
  // and its handle closed.
  failures_.stop_writers();
  {
    const exclusive_hold guard(lock_);
    win.WakeAllConditionVariable(&writers_wake_);
  }
  ring_.wake_waiters();
  for (std::size_t writer = 0; writer < count_; ++writer) {
    win.WaitForSingleObject(slots_[writer].thread, INFINITE);
    win.CloseHandle(slots_[writer].thread);
    slots_[writer].thread = nullptr;
  }
  count_ = 0;
}
