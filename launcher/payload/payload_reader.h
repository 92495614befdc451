// Decoding the attached data's entry stream: the decoder runs one step of at most
// decode_buffer_size bytes at a time, so the decoded stream is never held whole, and the
// sequential reader hands out exactly the amounts its caller asks for.
//
// The parent's pipelined unpack runs the decoder's steps on a thread of its own and reads them
// from its ring (unpack_session.h); everyone else reads through a payload_reader, which decodes
// its steps on the calling thread. Either way the steps and their bytes are the same. Only the
// opening reports a failure itself; every read returns whether it got its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "payload/entry_stream.h"
#include "payload/stream_cursor.h"

struct ZSTD_DCtx_s;

// Size of the buffer every decoding step writes into.
constexpr std::size_t decode_buffer_size = 131072;

// What decode_step returns when no further step can run.
constexpr std::size_t payload_steps_ended = static_cast<std::size_t>(-1);

// The attached data's one frame, decoded a step at a time.
class payload_decoder {
 public:
  // Opens the decoder over the `length` bytes of attached data at `data` (header included; the
  // launcher's own lie in its configuration, config/build_config.h), which must stay valid
  // while it lives. Fails with "Error, couldn't find attached data header." when they do not
  // begin with the attached data's header (before anything is allocated), and with "Error,
  // couldn't allocate memory." when the decoder cannot be allocated.
  payload_decoder(const unsigned char* data, std::uint64_t length);
  ~payload_decoder();
  payload_decoder(const payload_decoder&) = delete;
  payload_decoder& operator=(const payload_decoder&) = delete;

  // Runs the next decoding step into `buffer` (decode_buffer_size bytes) and returns how many
  // bytes it produced (0 is possible, for a step that only consumed input), or
  // payload_steps_ended once the frame is decoded to its end, or when the decoder reports an
  // error, a step neither consumes nor produces anything, or the input is used up before the
  // frame's end. Bytes a failing step may have put into `buffer` are not part of the stream.
  // Only one thread at a time may run steps.
  std::size_t decode_step(unsigned char* buffer);

  // True once decode_step has decoded the frame to its end: every block, and its content
  // checksum when the frame carries one (a frame without one, which the format allows, ends
  // after its last block).
  bool frame_complete() const { return frame_complete_; }

 private:
  ZSTD_DCtx_s* context_ = nullptr;
  const unsigned char* input_ = nullptr;
  std::size_t input_size_ = 0;
  std::size_t input_position_ = 0;
  bool last_step_filled_ = false;  // the latest step filled the whole buffer
  bool frame_complete_ = false;
};

// The sequential reader: a decoder, the buffer its steps go to, and the reader's place in the
// stream. Not copied, as its decoder is not.
class payload_reader {
 public:
  // Opens the decoder (as payload_decoder does) and allocates the step buffer, failing with
  // "Error, couldn't allocate memory." when it cannot.
  payload_reader(const unsigned char* data, std::uint64_t length);
  ~payload_reader();

  // The reads of stream_cursor.h and the entry stream's fields (entry_stream.h), with steps
  // decoded here.
  bool read(void* destination, std::size_t n) { return cursor_.read(*this, destination, n); }
  const unsigned char* read_span(unsigned char* scratch, std::size_t n) { return cursor_.read_span(*this, scratch, n); }
  bool skip(std::uint64_t n) { return cursor_.skip(*this, n); }
  std::size_t read_entry_name(wchar_t* name) { return ::read_entry_name(cursor_, *this, name); }
  bool read_entry_size(std::uint64_t& size) { return ::read_entry_size(cursor_, *this, size); }

  // After the end marker: decodes the rest of the frame and returns whether it ends whole,
  // with its checksum where it has one.
  bool finish();

  // The step source of the reads above: decodes the next step into this reader's buffer.
  bool next_step(payload_step& step);

  // The reader's place in the stream, for reads of the caller's own with this reader as the
  // step source.
  stream_cursor& cursor() { return cursor_; }

  // The decoder, for a caller that runs its steps elsewhere (the parent's decoder thread) and
  // then reads none of them through this reader.
  payload_decoder& decoder() { return decoder_; }

 private:
  payload_decoder decoder_;
  unsigned char* buffer_ = nullptr;
  stream_cursor cursor_;
};

// Ends the run with "Error, couldn't decode attached data.", the report of every decoding
// failure.
[[noreturn]] void payload_undecodable();
