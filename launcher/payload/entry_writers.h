// The writer threads of the parent's pipelined unpack (unpack_pipeline.h), with their rules in
// step_ring.h. The walk reads each entry's header, makes its directories and hands the entry
// out; writers take the entries in stream order, whichever asks first, and each writes its
// entry's file whole, chunk by chunk (the sequential unpack's chunks), straight from the ring of
// decoded steps (decoded_steps.h), tells the run's record about the file and hands it to the
// closer (files/file_closer.h). Process-wide, since the writers and the walk all reach it.
//
// Writers only note failures, each with its place in the stream; the walk's thread reports the
// earliest once it is settled (no earlier entry can fail any more), after every thread has
// stopped and what was done for later entries is undone: their files deleted and the
// directories made for them removed where that left them empty. What remains, and the message,
// are those of the sequential unpack.
//
// Only for a target directory that the run created: nothing below it existed before, so no
// file a writer creates ahead of the sequential order replaces anything, and what is undone was
// made by this run alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/run_record.h"

// How far the walk may run ahead of the oldest entry not yet written whole, in entries (each
// keeps its path, path_capacity units, until then): far enough for the writers never to wait
// for the walk in a run of small files, while the ring keeps the bytes within 2 MiB anyway.
constexpr std::size_t entry_window_capacity = 64;

// Reserved stack of a writer thread, which needs next to none.
constexpr std::size_t writer_stack_size = 64 * 1024;

// Starts up to `count` writers (at most max_entry_writers) that write below `record`'s target
// and tell `record` every file they create; returns how many run (0 when not even one could be
// started, or its memory had). When the walk must stop while it waits here (an interrupt, or a
// writer's failure), it calls `stop_walk()`, which never returns.
std::size_t start_entry_writers(std::size_t count, run_record& record, void (*stop_walk)());

// True while writers run (until stop_entry_writers).
bool entry_writers_running();

// The walk, before it makes the directories of the entry at `path` (a full path below the
// target): waits until the entry fits into the window and no earlier entry whose file is still
// to be opened may lie on `path` (step_ring.h: may_lie_on_path), then keeps `path` for it.
void prepare_entry(const wchar_t* path);

// The walk, once the prepared entry's directories are made: hands it out; its `size` bytes of
// content start at stream offset `offset`.
void hand_out_entry(std::uint64_t size, std::uint64_t offset);

// The walk, after the end marker: waits until every entry is written whole, then stops the
// writers.
void finish_entry_writers();

// True once the walk must stop: an interrupt, or a writer's failure. Reads only atomics, so it
// may be asked with the ring's lock held.
bool walk_must_stop_for_writers();

// The walk, once a writer has failed: waits until the first failure is settled, stops every
// thread of the unpack (writers, decoder, closer), undoes what was done for the entries after
// it and reports it as the sequential unpack would have. An interrupt meanwhile goes to
// `stop_walk` instead.
[[noreturn]] void report_first_failure();

// The walk, about to end the run for a failure of its own at the header of the entry it reads:
// waits until every entry handed out is done with; when a writer failed, reports that earlier
// failure instead (report_first_failure), else returns with the writers stopped.
void settle_before_walk_failure();

// Asks the writers to stop, and returns once they have ended, each having handed its file to
// the closer. Does nothing when none run.
void stop_entry_writers();
