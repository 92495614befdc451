// The attached data's decoder and the sequential reader over its steps.
#include "payload/payload_reader.h"

#include <zstd.h>

#include <cstdlib>
#include <cstring>

#include "diag/diag.h"
#include "onefile_format.h"

void payload_undecodable() { fatal_error("Error, couldn't decode attached data."); }

payload_decoder::payload_decoder(const unsigned char* data, std::uint64_t length) {
  constexpr std::size_t header_size = onefile_format::attached_data_header_size;
  if (length < header_size || std::memcmp(data, onefile_format::attached_data_header, header_size) != 0)
    fatal_error("Error, couldn't find attached data header.");
  context_ = ZSTD_createDStream();
  if (context_ == nullptr) fatal_error("Error, couldn't allocate memory.");
  input_ = data + header_size;
  input_size_ = static_cast<std::size_t>(length - header_size);
}

payload_decoder::~payload_decoder() { ZSTD_freeDStream(context_); }

std::size_t payload_decoder::decode_step(unsigned char* buffer) {
  if (frame_complete_) return payload_steps_ended;
  // A step that filled the whole buffer may have left decoded data inside the decoder, so one
  // more step runs even when all input has been consumed.
  if (input_position_ >= input_size_ && !last_step_filled_) return payload_steps_ended;
  ZSTD_inBuffer input = {input_, input_size_, input_position_};
  ZSTD_outBuffer output = {buffer, decode_buffer_size, 0};
  const std::size_t result = ZSTD_decompressStream(context_, &output, &input);
  if (ZSTD_isError(result)) return payload_steps_ended;
  const bool moved = output.pos > 0 || input.pos > input_position_;
  // With input left and an empty output window a sound decoder always moves; a step that
  // neither consumed nor produced anything would repeat forever, so it counts as a failure.
  if (!moved && input_position_ < input_size_) return payload_steps_ended;
  input_position_ = input.pos;
  last_step_filled_ = output.pos == decode_buffer_size;
  // 0: the frame is decoded and flushed to its end, its checksum checked.
  frame_complete_ = result == 0;
  return output.pos;
}

payload_reader::payload_reader(const unsigned char* data, std::uint64_t length) : decoder_(data, length) {
  buffer_ = static_cast<unsigned char*>(std::malloc(decode_buffer_size));
  if (buffer_ == nullptr) fatal_error("Error, couldn't allocate memory.");
}

payload_reader::~payload_reader() { std::free(buffer_); }

bool payload_reader::next_step(payload_step& step) {
  const std::size_t produced = decoder_.decode_step(buffer_);
  if (produced == payload_steps_ended) return false;
  step = {buffer_, produced};
  return true;
}

bool payload_reader::finish() {
  cursor_.drain(*this);
  return decoder_.frame_complete();
}
