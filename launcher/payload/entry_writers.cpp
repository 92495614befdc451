#include "payload/entry_writers.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "diag/diag.h"
#include "files/file_closer.h"
#include "interrupt/interrupt.h"
#include "payload/decoded_steps.h"
#include "payload/payload_reader.h"
#include "payload/unpack.h"
#include "platform/platform.h"
#include "text/wide_text.h"

namespace {

// An entry between the walk's hand-out and the moment every entry up to it is written whole.
struct window_entry {
  wchar_t path[path_capacity];
  std::uint64_t size;
  std::uint64_t offset;  // of its content in the stream
  bool opened;           // its writer has opened its file, or failed to
  bool created;          // its writer created (or replaced) its file
  bool complete;         // written whole and handed to the closer
};

enum class failure_kind { open, write, decode };

struct writer_slot {
  HANDLE thread;
  unsigned char* scratch;  // write_chunk_size bytes, for a chunk whose bytes span steps
};

struct writers_state {
  // Taken at the first start and kept for the process: the window, then each writer's scratch.
  unsigned char* memory = nullptr;
  window_entry* window = nullptr;  // entry e in window[e % entry_window_capacity]
  entry_counts counts = {};
  bool preparing = false;  // the walk has prepared entry counts.handed but not handed it out
  failure_point first = no_failure;
  failure_kind first_kind = failure_kind::open;
  DWORD first_error = 0;
  std::size_t busy = 0;  // writers with an entry
  bool walk_waiting = false;
  std::size_t writers_waiting = 0;
  // Guards everything above (and the window's entries); the walk waits on walk_wake, the
  // writers on writers_wake. Taken before the ring's lock where both are held.
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE walk_wake = CONDITION_VARIABLE_INIT;
  CONDITION_VARIABLE writers_wake = CONDITION_VARIABLE_INIT;
  // Copies of what the ring's stop conditions read without this lock.
  std::atomic<bool> stop_requested{false};
  std::atomic<std::uint64_t> first_failed_entry{no_failure.entry};
  // Set by the walk's thread while no writer runs.
  writer_slot writers[max_entry_writers] = {};
  std::size_t count = 0;
  run_record* record = nullptr;
  std::size_t target_length = 0;  // every path starts with the target directory's units
  void (*stop_walk)() = nullptr;
};

writers_state state;

window_entry& entry_at(std::uint64_t entry) { return state.window[entry % entry_window_capacity]; }

// With the lock held.
void wake_walk() {
  if (state.walk_waiting) win.WakeConditionVariable(&state.walk_wake);
}
void wake_writers() {
  if (state.writers_waiting > 0) win.WakeAllConditionVariable(&state.writers_wake);
}
void writer_wait() {
  ++state.writers_waiting;
  win.SleepConditionVariableSRW(&state.writers_wake, &state.lock, INFINITE, 0);
  --state.writers_waiting;
}

// With the lock held: the walk waits for a change.
void walk_sleep() {
  state.walk_waiting = true;
  win.SleepConditionVariableSRW(&state.walk_wake, &state.lock, INFINITE, 0);
  state.walk_waiting = false;
}

// With the lock held: the walk stops when it must, and otherwise waits for a change.
void walk_wait() {
  if (walk_must_stop_for_writers()) {
    win.ReleaseSRWLockExclusive(&state.lock);
    state.stop_walk();
  }
  walk_sleep();
}

// With the lock held: whether an entry before `entry`, whose file is still to be opened, may
// lie on `path` (compared after the target directory, which every path shares).
bool earlier_file_on_path(std::uint64_t entry, const wchar_t* path) {
  for (std::uint64_t earlier = state.counts.complete; earlier < entry; ++earlier) {
    const window_entry& item = entry_at(earlier);
    if (!item.opened && may_lie_on_path(item.path + state.target_length, path + state.target_length)) return true;
  }
  return false;
}

// Whether a writer's work on `entry` is no longer wanted; also asked with the ring's lock held.
bool entry_stopped(std::uint64_t entry) {
  return state.stop_requested.load() || !entry_wanted(entry, {state.first_failed_entry.load(), 0}) ||
         main_thread_interrupted();
}

// A writer that stopped for an interrupt makes sure the walk hears of it wherever it waits.
void alert_walk_if_interrupted() {
  if (!main_thread_interrupted()) return;
  {
    const exclusive_hold guard(state.lock);
    wake_walk();
  }
  wake_ring_waiters();
}

void note_failure(const failure_point& point, failure_kind kind, DWORD error) {
  {
    const exclusive_hold guard(state.lock);
    if (is_earlier(point, state.first)) {
      state.first = point;
      state.first_kind = kind;
      state.first_error = error;
      state.first_failed_entry.store(point.entry);
    }
    if (point.stage == failure_stage_open) entry_at(point.entry).opened = true;
    wake_walk();
    wake_writers();
  }
  wake_ring_waiters();
}

// Opens the file of `entry` (step_ring.h: may_open_in_sequence), tells the record and returns
// it; INVALID_HANDLE_VALUE when it failed (noted) or the work was stopped. No earlier entry
// still to be opened lies on its path: the walk handed it out only then (prepare_entry).
HANDLE open_entry(std::uint64_t entry, window_entry& item) {
  HANDLE file = win.CreateFileW(item.path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    {
      const exclusive_hold guard(state.lock);
      while (!entry_stopped(entry) && !may_open_in_sequence(entry, state.counts)) writer_wait();
      if (entry_stopped(entry)) return INVALID_HANDLE_VALUE;
    }
    file = win.CreateFileW(item.path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      note_failure({entry, failure_stage_open}, failure_kind::open, 0);
      return INVALID_HANDLE_VALUE;
    }
  }
  state.record->file_written(item.path);
  const exclusive_hold guard(state.lock);
  item.opened = true;
  item.created = true;
  wake_walk();
  wake_writers();
  return file;
}

// Points `bytes` at the `chunk` bytes at stream offset `offset`: where they lie in one step,
// else copied into the writer's scratch, letting go of each step's bytes once copied.
bytes_result read_chunk(std::size_t writer, std::uint64_t entry, std::uint64_t offset, std::size_t chunk,
                        const unsigned char*& bytes) {
  unsigned char* scratch = state.writers[writer].scratch;
  for (std::size_t copied = 0; copied < chunk;) {
    payload_step step = {nullptr, 0};
    const bytes_result got = take_bytes_at(offset + copied, &step, entry_stopped, entry);
    if (got != bytes_result::taken) return got;
    if (copied == 0 && step.size >= chunk) {
      bytes = step.data;
      return bytes_result::taken;
    }
    const std::size_t piece = step.size < chunk - copied ? step.size : chunk - copied;
    std::memcpy(scratch + copied, step.data, piece);
    copied += piece;
    need_bytes_from(writer_consumer(writer), offset + copied);
  }
  bytes = scratch;
  return bytes_result::taken;
}

void complete_entry(window_entry& item) {
  const exclusive_hold guard(state.lock);
  item.complete = true;
  while (state.counts.complete < state.counts.handed && entry_at(state.counts.complete).complete)
    ++state.counts.complete;
  wake_walk();
  wake_writers();
}

// Writes `entry` whole, chunk by chunk as the sequential unpack does, and hands its file to the
// closer; a failure is noted, not reported.
void write_entry(std::size_t writer, std::uint64_t entry) {
  window_entry& item = entry_at(entry);
  const HANDLE file = open_entry(entry, item);
  if (file == INVALID_HANDLE_VALUE) {
    alert_walk_if_interrupted();
    return;
  }
  std::uint64_t offset = item.offset;
  for (std::uint64_t chunk_index = 0, remaining = item.size; remaining > 0; ++chunk_index) {
    const std::size_t chunk = remaining < write_chunk_size ? static_cast<std::size_t>(remaining) : write_chunk_size;
    const unsigned char* bytes = nullptr;
    const bytes_result got = read_chunk(writer, entry, offset, chunk, bytes);
    if (got == bytes_result::stopped) {
      close_file(file);
      alert_walk_if_interrupted();
      return;
    }
    if (got == bytes_result::stream_ended) {
      note_failure({entry, failure_stage_chunk(chunk_index)}, failure_kind::decode, 0);
      close_file(file);
      return;
    }
    DWORD written = 0;
    if (!win.WriteFile(file, bytes, static_cast<DWORD>(chunk), &written, nullptr)) {
      note_failure({entry, failure_stage_chunk(chunk_index)}, failure_kind::write, win.GetLastError());
      close_file(file);
      return;
    }
    unpacked_bytes.fetch_add(chunk, std::memory_order_relaxed);
    offset += chunk;
    remaining -= chunk;
    need_bytes_from(writer_consumer(writer), offset);
  }
  close_file(file);
  complete_entry(item);
}

DWORD WINAPI run_writer(void* parameter) {
  const auto writer = reinterpret_cast<std::size_t>(parameter);
  win.AcquireSRWLockExclusive(&state.lock);
  for (;;) {
    const writer_move move = next_writer_move(state.counts, state.first, state.stop_requested.load());
    if (move == writer_move::quit) break;
    if (move == writer_move::wait) {
      writer_wait();
      continue;
    }
    const std::uint64_t entry = state.counts.taken++;
    ++state.busy;
    // The entry's bytes pass from the waiting entries to this writer, both under this lock, so
    // that they are needed by someone throughout.
    need_bytes_from(writer_consumer(writer), entry_at(entry).offset);
    need_bytes_from(waiting_entries_consumer,
                    state.counts.taken < state.counts.handed ? entry_at(state.counts.taken).offset : needs_no_bytes);
    win.ReleaseSRWLockExclusive(&state.lock);
    write_entry(writer, entry);
    need_bytes_from(writer_consumer(writer), needs_no_bytes);
    win.AcquireSRWLockExclusive(&state.lock);
    --state.busy;
    wake_walk();
  }
  win.ReleaseSRWLockExclusive(&state.lock);
  return 0;
}

// Removes the directories on `path` below the target that are empty now, deepest first,
// stopping at the first that is not or that may lie on `kept` (the failed entry's path, whose
// directories the sequential unpack made too).
void remove_emptied_directories(const wchar_t* path, const wchar_t* kept) {
  wchar_t directory[path_capacity];
  copy_text(directory, path_capacity, path);
  while (cut_to_parent(directory) && std::wcslen(directory) > state.target_length) {
    if (may_lie_on_path(directory + state.target_length, kept + state.target_length)) return;
    if (!win.RemoveDirectoryW(directory)) return;
  }
}

// With every thread of the unpack stopped: deletes the files made for the entries after
// `failed` and the directories made for them that are empty then, latest first, so that what
// remains is what the sequential unpack leaves when it fails at `failed`.
void undo_entries_after(std::uint64_t failed) {
  const std::uint64_t end = state.counts.handed + (state.preparing ? 1 : 0);
  for (std::uint64_t entry = end; entry-- > failed + 1;)
    if (entry_at(entry).created) win.DeleteFileW(entry_at(entry).path);
  for (std::uint64_t entry = end; entry-- > failed + 1;) remove_emptied_directories(entry_at(entry).path, entry_at(failed).path);
}

}  // namespace

std::size_t start_entry_writers(std::size_t count, run_record& record, void (*stop_walk)()) {
  if (count > max_entry_writers) count = max_entry_writers;
  if (count < 2) return 0;
  const std::size_t window_bytes = entry_window_capacity * sizeof(window_entry);
  if (state.memory == nullptr)
    state.memory = static_cast<unsigned char*>(std::malloc(window_bytes + max_entry_writers * write_chunk_size));
  if (state.memory == nullptr) return 0;
  state.window = reinterpret_cast<window_entry*>(state.memory);
  state.counts = {};
  state.preparing = false;
  state.first = no_failure;
  state.first_failed_entry.store(no_failure.entry);
  state.stop_requested.store(false);
  state.busy = 0;
  state.record = &record;
  state.target_length = std::wcslen(record.target());
  state.stop_walk = stop_walk;
  for (std::size_t writer = 0; writer < count; ++writer) {
    state.writers[writer].scratch = state.memory + window_bytes + writer * write_chunk_size;
    state.writers[writer].thread = win.CreateThread(nullptr, writer_stack_size, run_writer, reinterpret_cast<void*>(writer),
                                                    STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (state.writers[writer].thread == nullptr) break;
    ++state.count;
  }
  // One writer beside the walk would only add hand-outs to what the walk does alone.
  if (state.count < 2) stop_entry_writers();
  return state.count;
}

bool entry_writers_running() { return state.count > 0; }

void prepare_entry(const wchar_t* path) {
  const exclusive_hold guard(state.lock);
  for (;;) {
    if (walk_must_stop_for_writers()) {
      win.ReleaseSRWLockExclusive(&state.lock);
      state.stop_walk();
    }
    if (state.counts.handed - state.counts.complete < entry_window_capacity &&
        !earlier_file_on_path(state.counts.handed, path))
      break;
    walk_wait();
  }
  window_entry& item = entry_at(state.counts.handed);
  copy_text(item.path, path_capacity, path);
  item.size = 0;
  item.offset = 0;
  item.opened = false;
  item.created = false;
  item.complete = false;
  state.preparing = true;
}

void hand_out_entry(std::uint64_t size, std::uint64_t offset) {
  const exclusive_hold guard(state.lock);
  window_entry& item = entry_at(state.counts.handed);
  item.size = size;
  item.offset = offset;
  if (state.counts.taken == state.counts.handed) need_bytes_from(waiting_entries_consumer, offset);
  ++state.counts.handed;
  state.preparing = false;
  wake_writers();
}

void finish_entry_writers() {
  {
    const exclusive_hold guard(state.lock);
    state.counts.walk_ended = true;
    wake_writers();
    while (state.counts.complete < state.counts.handed || walk_must_stop_for_writers()) walk_wait();
  }
  stop_entry_writers();
}

bool walk_must_stop_for_writers() {
  return main_thread_interrupted() || state.first_failed_entry.load() != no_failure.entry;
}

void report_first_failure() {
  set_fatal_end_hook(nullptr);
  {
    const exclusive_hold guard(state.lock);
    while (!failure_settled(state.first, state.counts)) {
      if (main_thread_interrupted()) {
        win.ReleaseSRWLockExclusive(&state.lock);
        state.stop_walk();
      }
      walk_sleep();
    }
  }
  stop_entry_writers();
  stop_decoder();
  stop_file_closer();
  undo_entries_after(state.first.entry);
  if (state.first_kind == failure_kind::open) entry_open_failed(entry_at(state.first.entry).path);
  if (state.first_kind == failure_kind::write) entry_write_failed(state.first_error);
  payload_undecodable();
}

void settle_before_walk_failure() {
  {
    const exclusive_hold guard(state.lock);
    for (;;) {
      if (state.first.entry != no_failure.entry) {
        win.ReleaseSRWLockExclusive(&state.lock);
        report_first_failure();
      }
      if (state.counts.taken == state.counts.handed && state.busy == 0) break;
      walk_sleep();
    }
  }
  stop_entry_writers();
}

void stop_entry_writers() {
  if (state.count == 0) return;
  {
    const exclusive_hold guard(state.lock);
    state.stop_requested.store(true);
    win.WakeAllConditionVariable(&state.writers_wake);
  }
  wake_ring_waiters();
  for (std::size_t writer = 0; writer < state.count; ++writer) {
    win.WaitForSingleObject(state.writers[writer].thread, INFINITE);
    win.CloseHandle(state.writers[writer].thread);
    state.writers[writer].thread = nullptr;
  }
  state.count = 0;
}
