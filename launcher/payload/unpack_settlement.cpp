// The settlement of the parent's pipelined unpack (unpack_session.h): the one place where the
// walk's end becomes the unpack's outcome. Done: every thread is stopped. An interrupt: every
// thread is stopped and the main thread stops for good. A failure: once it is settled (no
// earlier entry can fail any more, so it is the earliest in stream order), every thread is
// stopped and what was done for the entries after it is undone, so that what remains is what
// the sequential unpack leaves; the failure is returned for its one report.
#include <cwchar>

#include "interrupt/interrupt.h"
#include "payload/unpack_session.h"
#include "platform/platform.h"
#include "text/wide_text.h"

namespace {

// Removes the directories on `path` below the target (of `target_length` units) that are empty
// now, deepest first, stopping at the first that is not or that may lie on `kept` (the failed
// entry's path, whose directories the sequential unpack made too).
void remove_emptied_directories(const wchar_t* path, const wchar_t* kept, std::size_t target_length) {
  wchar_t directory[path_capacity];
  copy_text(directory, path_capacity, path);
  while (cut_to_parent(directory) && std::wcslen(directory) > target_length) {
    if (may_lie_on_path(directory + target_length, kept + target_length)) return;
    if (!win.RemoveDirectoryW(directory)) return;
  }
}

}  // namespace

void unpack_session::stop_threads() {
  writers_.stop();
  ring_.stop_decoder();
  closer_.stop();
}

// With every thread of the unpack stopped: deletes the files made for the entries after
// `failed` and the directories made for them that are empty then, latest first.
void unpack_session::undo_entries_after(std::uint64_t failed) {
  const std::uint64_t end = writers_.entries_made();
  for (std::uint64_t entry = end; entry-- > failed + 1;)
    if (writers_.at(entry).created) win.DeleteFileW(writers_.at(entry).path);
  for (std::uint64_t entry = end; entry-- > failed + 1;)
    remove_emptied_directories(writers_.at(entry).path, writers_.at(failed).path, writers_.target_length());
}

unpack_failure unpack_session::settle(walk_end end) {
  if (end == walk_end::done) {
    stop_threads();
    return {};
  }
  // An interrupt stops everyone before any failure is settled.
  const bool writers_ran = writers_.running() > 0;
  if (main_thread_interrupted() || (writers_ran && !writers_.wait_until_settled())) {
    stop_threads();
    stop_for_interrupt();
  }
  stop_threads();
  unpack_failure failure = failures_.first();
  if (writers_ran) undo_entries_after(failure.point.entry);
  // The failed entry's path outlives the session's memory.
  if (failure.path != nullptr && failure.path != scratch_.path) {
    copy_text(scratch_.path, path_capacity, failure.path);
    failure.path = scratch_.path;
  }
  return failure;
}
