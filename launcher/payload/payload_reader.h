// Decodes the attached data's entry stream on demand, in exactly the amounts callers ask for.
//
// One process-wide reader, since the parent's decoder thread runs its steps. It decodes one step of at most `decode_buffer_size` bytes at a
// time, so the decoded stream is never held whole. By default read_payload runs the steps
// itself, on the calling thread; a step source (the parent's unpacking pipeline) can instead
// hand it steps that another thread decoded with decode_payload_step. Either way the steps and
// their bytes are the same. Every failure ends the process through fatal_error(); only
// decode_payload_step returns one.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the heap buffer every decoding step writes into.
constexpr std::size_t decode_buffer_size = 131072;

// Opens the reader over the `length` bytes of attached data at `data` (header included; the
// launcher's own lie in its configuration, config/build_config.h). The bytes must stay valid
// until the reader is closed. Fails with "Error, couldn't find attached data header." when
// they do not begin with the attached data's header (before anything is allocated), and with
// "Error, couldn't allocate memory." when the buffer or the decoder cannot be allocated.
void open_payload(const unsigned char* data, std::uint64_t length);

// Copies the next `n` (>= 1) bytes of the entry stream to `destination`. Returns only once all
// `n` bytes are delivered; a decoding error, or input exhausted while bytes are still wanted,
// ends the run with "Error, couldn't decode attached data.".
void read_payload(void* destination, std::size_t n);

// As read_payload, but without copying when it can: returns the next `n` (>= 1) bytes of the
// entry stream where they lie in the current step when all of them are there, else copies them
// to `scratch` (n bytes) and returns that. The bytes stay valid until the next read.
const unsigned char* read_payload_span(unsigned char* scratch, std::size_t n);

// Passes over the next `n` bytes of the entry stream without copying them; fails as
// read_payload does when they cannot all be had. For a walk that leaves the content to others.
void skip_payload(std::uint64_t n);

// The stream offset of the next byte read_payload would deliver: bytes read or skipped since
// the reader was opened or last given a step source.
std::uint64_t payload_position();

// Ends the run with "Error, couldn't decode attached data.", the report of every decoding
// failure.
[[noreturn]] void payload_undecodable();

// Releases the decoder, then the buffer. The reader may be opened again afterwards.
void close_payload();

// One decoding step's output: `size` bytes at `data`.
struct payload_step {
  const unsigned char* data;
  std::size_t size;
};

// What decode_payload_step returns when no further step can run.
constexpr std::size_t payload_steps_ended = static_cast<std::size_t>(-1);

// Runs the next decoding step of the open reader into `buffer` (decode_buffer_size bytes) and
// returns how many bytes it produced (0 is possible, for a step that only consumed input), or
// payload_steps_ended when the decoder reports an error, a step neither consumes nor produces
// anything, or the input is used up after a step that did not fill its buffer. Bytes a failing
// step may have put into `buffer` are not part of the stream. No further step may run after
// payload_steps_ended. Only one thread at a time may run steps; the reader's own buffer and
// position are not touched, so read_payload may run on another thread with a step source.
std::size_t decode_payload_step(unsigned char* buffer);

// Hands read_payload the next step once the current one is drained, and returns true; or
// returns false when the stream cannot go on, which read_payload reports as undecodable. The
// step's bytes stay valid until the next call.
using payload_step_source = bool (*)(payload_step* step);

// Makes read_payload take its steps from `source` from now on; nullptr makes it run them
// itself again, from wherever the decoder stands. The current step is dropped, so call it when
// the reader has handed out every byte it will be asked for from that step: right after
// opening, or after the last read.
void take_payload_steps_from(payload_step_source source);
