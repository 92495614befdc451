// The walk of the parent's pipelined unpack (unpack_session.h), on the main thread: it reads
// each entry's header from the ring of decoded steps, makes the entry's directories, and hands
// the entry to the writers and passes over its content, or, without writers, writes the entry
// itself. It ends at the end marker, once the frame is decoded to its end and every entry
// written whole, or at the first failure it meets or a writer noted, or an interrupt; the
// settlement (unpack_settlement.cpp) takes it from there.
#include <cwchar>

#include "payload/unpack_session.h"

unpack_session::walk_end unpack_session::walk_failed(const unpack_failure& failure, const step_source& steps) {
  if (steps.stopped()) return walk_end::stopped;
  failures_.note(failure);
  return walk_end::failed;
}

unpack_session::walk_end unpack_session::walk(const unpack_target& target, std::size_t writers) {
  step_source steps(ring_);
  const wchar_t* target_directory = target.record.target();
  const std::size_t target_length = std::wcslen(target_directory);
  const entry_output output = {closer_, &target.record, &counts_.bytes, scratch_.chunk};
  bool writers_decided = false;
  std::uint64_t entry = 0;
  for (;; ++entry) {
    const entry_header header = read_entry_header(walk_cursor_, steps, entry, target_directory, target_length, scratch_);
    if (header.failure.happened()) return walk_failed(header.failure, steps);
    if (header.end) break;
    ++counts_.entries;
    if (writers_.running() > 0 && !writers_.prepare(scratch_.path)) return walk_end::stopped;
    wchar_t directory[path_capacity];
    if (parent_directory(scratch_.path, directory)) target.directories.ensure_with_parents(directory, &target.record);
    // The writers start at the first entry, once its directories are made, and only when the
    // unpack made the target directory itself.
    if (!writers_decided) {
      writers_decided = true;
      if (target.record.target_created())
        writers_used_ = writers_.start(writers, memory_ + step_ring_memory_size, target.record);
      if (writers_.running() > 0 && !writers_.prepare(scratch_.path)) return walk_end::stopped;
    }
    if (writers_.running() == 0) {
      const unpack_failure failure = write_entry_content(walk_cursor_, steps, entry, scratch_.path, header.size, output);
      if (failure.happened()) return walk_failed(failure, steps);
      continue;
    }
    writers_.hand_out(header.size, walk_cursor_.position());
    // The stream ends within the content: its writer notes where, a failure before this one,
    // which only stands for it until then.
    if (!walk_cursor_.skip(steps, header.size))
      return walk_failed({{entry + 1, failure_stage_header}, failure_kind::decode}, steps);
  }
  // The end marker: the frame must end there, whole and with its checksum where it has one.
  walk_cursor_.drain(steps);
  if (steps.stopped()) return walk_end::stopped;
  if (!ring_.frame_complete()) return walk_failed({{entry, failure_stage_header}, failure_kind::decode}, steps);
  if (writers_.running() > 0 && !writers_.finish()) return walk_end::stopped;
  return walk_end::done;
}
