// The parent's unpacking in three threads: a decoder thread runs the reader's decoding steps
// into a ring of buffers while the calling (main) thread walks the entry stream from the ring
// and writes the entries, and a closer thread (file_closer.h) closes the written files, so that
// unpacking takes about as long as the slower of decoding and writing.
#pragma once

#include <cstddef>

#include "payload/unpack.h"

// Slots of the ring, each holding one decoding step (decode_buffer_size bytes): 2 MiB in all,
// whatever the application's size. Enough for the decoder to run well ahead while the walk
// works through a run of small files, whose opening and closing cost more than their bytes.
constexpr std::size_t step_ring_slots = 16;

// Reserved stack of the decoder thread; the decoder needs far less. The image's own default
// reservation (for the main thread and the application) is much larger.
constexpr std::size_t decoder_stack_size = 256 * 1024;

// With the payload reader open and nothing read yet: unpack_entries(target), with
// the decoding and the closing of files on threads of their own. Every file is closed when it
// returns (the child could not load a module still open for writing). Files, contents,
// directories, messages, statuses and what a failure leaves behind are those of the sequential
// unpack, since the decoder runs the same steps and a step it could not run is reported only
// when the walk needs its bytes (see step_ring.h), and a file is handed to the closer only
// after its last write. Once the main thread is interrupted (interrupt/) the walk, at its next
// step, stops the decoder, closes the file it was writing, waits for the closer and stops for
// good. Every exit() of the main thread meanwhile first waits for the decoder and the closer
// to stop. Without the memory or the thread for the ring (or the exit hook) it unpacks on the
// calling thread alone, and an interrupt then stops the main thread only at the start of the
// child. Afterwards the reader decodes on its caller's thread again.
void unpack_entries_pipelined(const unpack_target& target);
