#include "payload/unpack_pipeline.h"

#include <cstdlib>

#include "diag/diag.h"
#include "files/file_closer.h"
#include "interrupt/interrupt.h"
#include "payload/decoded_steps.h"
#include "payload/entry_writers.h"
#include "payload/payload_reader.h"
#include "platform/platform.h"
#include "process/processors.h"

namespace {

// The unpack under way: set by the walk's thread before its threads start.
struct pipeline_run {
  const unpack_target* target = nullptr;
  std::size_t writers_wanted = 0;
  bool writers_decided = false;  // at the first entry, once its directories are made
  DWORD walk_thread = 0;
};

pipeline_run run;

bool walk_must_stop() { return walk_must_stop_for_writers(); }

// Stops the writers, the decoder and the closer (each only if it runs).
void stop_workers() {
  stop_entry_writers();
  stop_decoder();
  stop_file_closer();
}

// The walk's thread, once it must stop: for an interrupt, it stops every thread, closes the
// file it was writing and stops for good; for a writer's failure, it reports that.
[[noreturn]] void stop_walk() {
  if (!main_thread_interrupted()) report_first_failure();
  stop_entry_writers();
  stop_decoder();
  close_entry_file();
  stop_file_closer();
  stop_for_interrupt();
}

// A fatal report ends the process through exit() on the walk's thread while the other threads
// may be in the middle of their work; they are stopped first, so that the process never ends
// with one of them holding a lock that the end of the process needs. Other threads' exits (the
// system ending the process after an interrupt, when all have long stopped) are left alone.
void stop_workers_at_exit() {
  if (!decoder_running() || win.GetCurrentThreadId() != run.walk_thread) return;
  stop_workers();
}

// Before a fatal end on the walk's thread: writers still at work on earlier entries finish
// them first, and an earlier failure of theirs is reported instead.
void settle_writers_before_fatal_end() {
  if (!entry_writers_running() || win.GetCurrentThreadId() != run.walk_thread) return;
  set_fatal_end_hook(nullptr);
  settle_before_walk_failure();
}

void prepare_entry_for_writers(const wchar_t* path) {
  if (entry_writers_running()) prepare_entry(path);
}

// Hands the entry to the writers when they run. They start at the first entry, once its
// directories are made, and only when the unpack made the target directory itself.
bool take_entry_for_writers(const wchar_t* path, std::uint64_t size) {
  if (!run.writers_decided) {
    run.writers_decided = true;
    if (run.target->record.target_created() &&
        start_entry_writers(run.writers_wanted, run.target->record, stop_walk) > 0)
      prepare_entry(path);
  }
  if (!entry_writers_running()) return false;
  hand_out_entry(size, payload_position());
  return true;
}

const entry_handoff writers_handoff = {prepare_entry_for_writers, take_entry_for_writers};

}  // namespace

void unpack_entries_with_writers(const unpack_target& target, std::size_t writers) {
  static const bool exit_hook_registered = std::atexit(stop_workers_at_exit) == 0;
  run.walk_thread = win.GetCurrentThreadId();
  if (!exit_hook_registered || !start_decoded_steps(walk_must_stop, stop_walk)) {
    unpack_entries(target);
    return;
  }
  // Without a closer the walk and the writers close their files themselves.
  start_file_closer();
  run.target = &target;
  run.writers_wanted = writers;
  run.writers_decided = false;
  set_fatal_end_hook(settle_writers_before_fatal_end);
  take_payload_steps_from(take_walk_step);
  unpack_entries(target, &writers_handoff);
  if (entry_writers_running()) finish_entry_writers();
  set_fatal_end_hook(nullptr);
  take_payload_steps_from(nullptr);
  stop_workers();
  free_decoded_steps();
}

std::size_t writers_for_this_machine() { return writers_for_processors(usable_processor_count()); }

void unpack_entries_pipelined(const unpack_target& target) {
  unpack_entries_with_writers(target, writers_for_this_machine());
}
