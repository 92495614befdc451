// The parent's unpacking on several threads: a decoder thread runs the reader's decoding steps
// into a ring of buffers (decoded_steps.h) while the calling (main) thread walks the entry
// stream from the ring, writer threads write the entries (entry_writers.h) and a closer thread
// (files/file_closer.h) closes the written files, so that unpacking takes about as long as the
// slowest of decoding, walking and writing.
#pragma once

#include <cstddef>

#include "payload/unpack.h"

// With the payload reader open and nothing read yet: unpack_entries(target), with the decoding,
// the writing and the closing of files on threads of their own, `writers` writer threads
// (step_ring.h). With fewer than two, or in a target directory that the unpack did not create
// itself, the walk writes every entry as the sequential unpack does. Every file is closed when
// it returns (the child could not load a module still open for writing). Files, contents,
// directories, messages, statuses and what a failure leaves behind are those of the sequential
// unpack: a step the decoder could not run is reported only when the bytes it lacks are needed
// (step_ring.h), and with writers the earliest failure in stream order is reported once no
// earlier entry can fail any more, after what was done for later entries is undone. Once the
// main thread is interrupted (interrupt/) the walk or a writer notices it within one decoding
// step; the walk then stops the writers, the decoder and the closer, closes the file it was
// writing and stops for good. Every exit() of the main thread meanwhile first waits for those
// threads to stop. Without the memory or the thread for the ring (or the exit hook) it unpacks
// on the calling thread alone, and an interrupt then stops the main thread only at the start
// of the child. Afterwards the reader decodes on its caller's thread again.
void unpack_entries_with_writers(const unpack_target& target, std::size_t writers);

// The writers for this machine: writers_for_processors of the processors this process may run
// on.
std::size_t writers_for_this_machine();

// unpack_entries_with_writers(target, writers_for_this_machine()).
void unpack_entries_pipelined(const unpack_target& target);
