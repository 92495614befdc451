// The unpack session's orchestration: its memory, its threads' start, the walk and the
// settlement in turn, and the fall back on the sequential unpack.
#include "payload/unpack_session.h"

#include <cstdlib>

#include "diag/trace.h"
#include "process/processors.h"

namespace {

// The session's memory while it unpacks: the ring's buffers, then the writers'.
constexpr std::size_t session_memory_size = step_ring_memory_size + entry_writers::memory_size;

}  // namespace

unpack_session::unpack_session() : writers_(ring_, closer_, failures_, counts_.bytes) {}

bool unpack_session::start(payload_reader& reader) {
  memory_ = static_cast<unsigned char*>(std::malloc(session_memory_size));
  if (memory_ == nullptr) return false;
  failures_.reset();
  walk_cursor_ = {};
  if (!ring_.start(memory_, reader.decoder(), failures_)) {
    free_memory();
    return false;
  }
  // Without a closer the walk and the writers close their files themselves.
  closer_.start();
  return true;
}

void unpack_session::free_memory() {
  std::free(memory_);
  memory_ = nullptr;
}

unpack_failure unpack_session::unpack(payload_reader& reader, const unpack_target& target, std::size_t writers) {
  const std::uint64_t begun = trace_clock();
  writers_used_ = 0;
  unpack_failure failure;
  if (start(reader)) {
    failure = settle(walk(target, writers));
    free_memory();
  } else {
    failure = unpack_entries(reader, target, counts_, scratch_);
  }
  const unpack_figures done = figures();
  trace({failure.happened() ? "unpack failed after " : "unpacked ", done.entries, " entries, ", done.bytes,
         " bytes, with ", done.writers, " writers beside the walk, in ", trace_since{begun}});
  return failure;
}

std::size_t writers_for_this_machine() { return writers_for_processors(usable_processor_count()); }
