// An unpack's failures: their one report, and the record that the threads of the pipelined
// unpack share.
#include "payload/unpack_failures.h"

#include "diag/diag.h"
#include "interrupt/interrupt.h"
#include "payload/payload_reader.h"
#include "platform/platform.h"

void report_unpack_failure(const unpack_failure& failure) {
  switch (failure.kind) {
    case failure_kind::open:
      fatal_path_error("Error, failed to open '", failure.path, "' for writing.");
    case failure_kind::write:
      fatal_system_error("Error, couldn't unpack file to target path.", failure.error);
    case failure_kind::path_too_long:
      bound_violated();
    case failure_kind::decode:
      break;
  }
  payload_undecodable();
}

void unpack_failures::reset() {
  first_ = {};
  first_entry_.store(no_failure.entry);
  writers_quit_.store(false);
}

void unpack_failures::note(const unpack_failure& failure) {
  const exclusive_hold guard(lock_);
  // A failure that is not earlier than the one kept is dropped, so whatever order the threads note
  // them in, the earliest in stream order stays.
  if (!is_earlier(failure.point, first_.point)) return;
  first_ = failure;
  // Stored under the same lock as first_, so lock-free readers of first_entry never run ahead of
  // first_.
  first_entry_.store(failure.point.entry);
}

bool unpack_failures::walk_must_stop() const {
  // Any noted failure stops the walk, even one on a later entry, since its walk's steps beyond it
  // are then unwanted.
  return main_thread_interrupted() || first_entry() != no_failure.entry;
}

bool unpack_failures::entry_stopped(std::uint64_t entry) const {
  return writers_quit() || !entry_wanted(entry, {first_entry(), 0}) || main_thread_interrupted();
}
