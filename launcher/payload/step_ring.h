// The rules of the ring of decoded steps between the parent's decoder thread and the walk of
// the entry stream (unpack_pipeline.cpp): pure logic, kept apart so that tables test it.
//
// The decoder runs the reader's decoding steps in order into the ring's slots; the walk takes
// them in the same order. Both decide under the ring's lock, from its counts, what to do next.
//
// The ordering rule that keeps a failure's report that of the sequential unpack: a step the
// decoder could not run ends the stream only once the walk has used every step decoded before
// it, that is when the walk reaches the bytes it could not get. Anything the walk itself hits
// before that point (a file it cannot open or write) happens on the walk's own thread, in
// stream order, and ends the run first. An interrupt stops the walk before all of these.
#pragma once

#include <cstddef>
#include <cstdint>

struct step_ring_counts {
  std::uint64_t decoded;   // steps the decoder has put into the ring
  std::uint64_t released;  // of those, steps the walk has finished with
  bool decoder_ended;      // the decoder could not run the step after the decoded ones
};

enum class walk_move {
  take_step,     // slot released % slots holds the next step
  wait,          // for the decoder's next step
  stream_ended,  // no further step will come: report the stream as undecodable
  stop,          // the main thread was interrupted
};

// What the walk does when it needs its next step (the one it held is already released).
constexpr walk_move next_walk_move(const step_ring_counts& counts, bool interrupted) {
  if (interrupted) return walk_move::stop;
  if (counts.decoded > counts.released) return walk_move::take_step;
  if (counts.decoder_ended) return walk_move::stream_ended;
  return walk_move::wait;
}

enum class decoder_move {
  decode,  // into slot decoded % slots, which the walk no longer holds
  wait,    // for the walk to release a step
  quit,    // the walk asked the decoder to stop
};

// What the decoder does next, with `slots` slots in the ring. A decoder that has ended does
// not ask again.
constexpr decoder_move next_decoder_move(const step_ring_counts& counts, std::size_t slots, bool quit_requested) {
  if (quit_requested) return decoder_move::quit;
  if (counts.decoded - counts.released < slots) return decoder_move::decode;
  return decoder_move::wait;
}
