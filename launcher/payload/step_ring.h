// The rules of the parent's pipelined unpack (unpack_session.h): the ring of decoded steps
// between the decoder thread and its readers, and the hand-out of entries to writer threads.
// Pure logic, kept apart from the threads that follow it.
//
// The decoder runs the reader's decoding steps in order into the ring's slots. The walk of the
// entry stream takes them in the same order; with writers, it reads only the entries' headers
// and hands each entry out, and the writers read the entries' contents from the same slots. A
// slot is free again once nobody needs its bytes any more. Everyone decides under one lock,
// from counts, what to do next.
//
// The ordering rule that keeps a failure's report that of the sequential unpack: a step the
// decoder could not run ends the stream only once its readers have used every step decoded
// before it, that is when one of them reaches the bytes it could not get. Anything met before
// that point (a file that cannot be opened or written) ends the run first. With writers, every
// failure has a place in the stream (failure_point), and the earliest one is reported once no
// earlier entry can fail any more, whatever thread met it first. An interrupt stops everyone
// before all of these.
#pragma once

#include <cstddef>
#include <cstdint>

struct step_ring_counts {
  std::uint64_t decoded;   // steps the decoder has put into the ring
  std::uint64_t released;  // leading steps nobody needs any more: their slots are free again
  bool decoder_ended;      // the decoder could not run the step after the decoded ones
};

enum class walk_move {
  take_step,     // slot walk_taken % slots holds the walk's next step
  wait,          // for the decoder's next step
  stream_ended,  // no further step will come: report the stream as undecodable
  stop,          // the main thread was interrupted
};

// What the walk does when it needs its next step, having taken `walk_taken` steps so far.
constexpr walk_move next_walk_move(const step_ring_counts& counts, std::uint64_t walk_taken, bool interrupted) {
  if (interrupted) return walk_move::stop;
  if (counts.decoded > walk_taken) return walk_move::take_step;
  if (counts.decoder_ended) return walk_move::stream_ended;
  return walk_move::wait;
}

enum class decoder_move {
  decode,  // into slot decoded % slots, which nobody needs any more
  wait,    // for a step to be released
  quit,    // the walk asked the decoder to stop
};

// What the decoder does next, with `slots` slots in the ring. A decoder that has ended does
// not ask again.
constexpr decoder_move next_decoder_move(const step_ring_counts& counts, std::size_t slots, bool quit_requested) {
  if (quit_requested) return decoder_move::quit;
  if (counts.decoded - counts.released < slots) return decoder_move::decode;
  return decoder_move::wait;
}

// A step is released once every byte of it lies before `needed_from`, the lowest stream offset
// that the walk, a writer or an entry waiting for a writer still needs. Steps are released in
// order, so a step that ends later keeps every step after it in the ring too.
constexpr bool step_releasable(std::uint64_t step_end, std::uint64_t needed_from) { return step_end <= needed_from; }

enum class bytes_move {
  take,          // the byte at the writer's offset is decoded
  wait,          // for the decoder's next step
  stream_ended,  // it never will be: the writer's entry fails as undecodable at this chunk
  stop,          // the writer's work is no longer wanted (an interrupt, an earlier failure)
};

// What a writer does when it needs the byte at stream offset `offset`, with the decoded steps
// ending at `decoded_end`.
constexpr bytes_move next_bytes_move(std::uint64_t decoded_end, bool decoder_ended, std::uint64_t offset,
                                     bool stop) {
  if (stop) return bytes_move::stop;
  if (decoded_end > offset) return bytes_move::take;
  if (decoder_ended) return bytes_move::stream_ended;
  return bytes_move::wait;
}

// ---------------------------------------------------------------------------------------------
// Several writers.
//
// Entries are numbered in stream order from 0. The walk hands them out in that order; a writer
// that has none takes the oldest one waiting, so entries are taken in stream order too, each
// by whichever writer asks first, and each is written whole, chunk by chunk, by that writer.

// The most writer threads an unpack starts, whatever the machine: a bound on the threads and on
// their buffers (a chunk's scratch each). A file costs the system more than its bytes (an open,
// a write, a close; on Windows a scanner looking at it when it is closed), so writers gain even
// while decoding keeps one processor busy (docs/performance.md: two writers on two processors).
constexpr std::size_t max_entry_writers = 4;

// Writers for a machine with `processors` processors: one per processor, up to
// max_entry_writers. With one, the walk writes the entries itself as the sequential unpack does.
constexpr std::size_t writers_for_processors(std::size_t processors) {
  return processors < 1 ? 1 : processors > max_entry_writers ? max_entry_writers : processors;
}

struct entry_counts {
  std::uint64_t handed;    // entries the walk has handed out
  std::uint64_t taken;     // of those, the oldest ones, which writers have taken
  std::uint64_t complete;  // every entry before this one is written whole and handed to the closer
  bool walk_ended;         // the walk has read the end marker: no further entry comes
};

// Where a failure lies in the stream: failures are ordered as the sequential unpack meets them.
struct failure_point {
  std::uint64_t entry;
  std::uint64_t stage;  // failure_stage_header, failure_stage_open or failure_stage_chunk(k)
};

constexpr std::uint64_t failure_stage_header = 0;  // the entry's name, size or path, on the walk's thread
constexpr std::uint64_t failure_stage_open = 1;    // its file cannot be opened
// The entry's chunk `chunk` (from 0) cannot be written, or its bytes cannot be decoded.
constexpr std::uint64_t failure_stage_chunk(std::uint64_t chunk) { return 2 + chunk; }

constexpr failure_point no_failure = {UINT64_MAX, UINT64_MAX};

constexpr bool is_earlier(const failure_point& a, const failure_point& b) {
  return a.entry != b.entry ? a.entry < b.entry : a.stage < b.stage;
}

// The first failure known so far is the one to report once every entry before its own is
// written whole: no earlier entry can fail any more.
constexpr bool failure_settled(const failure_point& first, const entry_counts& counts) {
  return first.entry != no_failure.entry && counts.complete >= first.entry;
}

// A writer's work on `entry` is wanted only while no failure before it is known: the
// sequential unpack would never have reached it (the walk then undoes what was done for it).
constexpr bool entry_wanted(std::uint64_t entry, const failure_point& first) { return entry < first.entry; }

enum class writer_move {
  take_entry,  // entry `taken`, the oldest one waiting
  wait,        // for the walk to hand out an entry, or to stop the writers
  quit,        // nothing more will come
};

// What a writer that has no entry does next.
constexpr writer_move next_writer_move(const entry_counts& counts, const failure_point& first, bool stop_requested) {
  if (stop_requested) return writer_move::quit;
  if (counts.taken < counts.handed) return entry_wanted(counts.taken, first) ? writer_move::take_entry : writer_move::wait;
  if (counts.walk_ended) return writer_move::quit;
  return writer_move::wait;
}

// A writer first creates its entry's file as a new file. When that fails (the name exists: an
// earlier entry of the same name, or whatever made the sequential unpack fail there), it opens
// the file as the sequential unpack does, replacing it, only once every earlier entry is
// complete: a later entry of one name then wins, and nothing that existed is replaced ahead of
// an earlier failure.
constexpr bool may_open_in_sequence(std::uint64_t entry, const entry_counts& counts) { return counts.complete >= entry; }

// Whether the units `a` and `b` of two names may be the same to a file system that ignores
// case: equal, ASCII letters apart only in case, or both beyond ASCII (whose case this does not
// know, so it errs on the side of "may").
constexpr bool units_may_match(wchar_t a, wchar_t b) {
  if (a == b) return true;
  if (a >= 0x80 && b >= 0x80) return true;
  const auto fold = [](wchar_t unit) { return unit >= L'a' && unit <= L'z' ? static_cast<wchar_t>(unit - 32) : unit; };
  return fold(a) == fold(b);
}

// Whether the file `file` (a full path) may be `path` or one of its ancestor directories. While
// an earlier entry's file at `file` is yet to be opened, the walk neither makes the directories
// of a later entry at `path` nor hands that entry out: in the sequential order the earlier file
// comes first, and the later directory or file then meets it.
constexpr bool may_lie_on_path(const wchar_t* file, const wchar_t* path) {
  std::size_t i = 0;
  for (; file[i] != L'\0'; ++i)
    if (path[i] == L'\0' || !units_may_match(file[i], path[i])) return false;
  return path[i] == L'\0' || path[i] == L'\\';
}
