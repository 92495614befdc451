// Decodes the attached data's entry stream on demand, in exactly the amounts callers ask for.
//
// One process-wide reader. It decodes one step of at most `decode_buffer_size` bytes at a
// time, so the decoded stream is never held whole. Every failure ends the process through
// fatal_error(); no function here returns an error.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the heap buffer every decoding step writes into.
constexpr std::size_t decode_buffer_size = 131072;

// Opens the reader over the launcher's own attached data.
void open_payload();

// Opens the reader over `length` bytes at `data` (header included). The bytes must stay valid
// until the reader is closed. Fails with "Error, couldn't find attached data header." when
// they do not begin with the attached data's header (before anything is allocated), and with
// "Error, couldn't allocate memory." when the buffer or the decoder cannot be allocated.
void open_payload_from(const unsigned char* data, std::uint64_t length);

// Copies the next `n` (>= 1) bytes of the entry stream to `destination`. Returns only once all
// `n` bytes are delivered; a decoding error, or input exhausted while bytes are still wanted,
// ends the run with "Error, couldn't decode attached data.".
void read_payload(void* destination, std::size_t n);

// Releases the decoder, then the buffer. The reader may be opened again afterwards.
void close_payload();
