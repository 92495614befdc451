#include "payload/payload_reader.h"

#include <zstd.h>

#include <cstdlib>
#include <cstring>

#include "diag/diag.h"
#include "onefile_format.h"

namespace {

struct payload_reader_state {
  // The decoder: touched only by whoever runs the decoding steps.
  ZSTD_DStream* context = nullptr;
  ZSTD_inBuffer input = {nullptr, 0, 0};
  bool last_step_filled = false;  // the latest step filled the whole buffer
  // The reader: the step being handed out, on the thread that calls read_payload.
  unsigned char* decode_buffer = nullptr;
  payload_step_source step_source = nullptr;  // null: decode into decode_buffer here
  payload_step step = {nullptr, 0};
  std::size_t read_position = 0;  // bytes of the step already handed out
  std::uint64_t step_offset = 0;  // the stream offset of the step's first byte
};

payload_reader_state payload_reader;

// Makes the next step current, from the step source or by decoding it here. False when no
// further step can be had.
bool next_step() {
  payload_reader.step_offset += payload_reader.step.size;
  payload_reader.read_position = 0;
  payload_reader.step.size = 0;
  if (payload_reader.step_source != nullptr) return payload_reader.step_source(&payload_reader.step);
  const std::size_t produced = decode_payload_step(payload_reader.decode_buffer);
  if (produced == payload_steps_ended) return false;
  payload_reader.step = {payload_reader.decode_buffer, produced};
  return true;
}

}  // namespace

void payload_undecodable() { fatal_error("Error, couldn't decode attached data."); }

void open_payload(const unsigned char* data, std::uint64_t length) {
  constexpr std::size_t header_size = onefile_format::attached_data_header_size;
  if (length < header_size || std::memcmp(data, onefile_format::attached_data_header, header_size) != 0)
    fatal_error("Error, couldn't find attached data header.");
  payload_reader.decode_buffer = static_cast<unsigned char*>(std::malloc(decode_buffer_size));
  if (payload_reader.decode_buffer == nullptr) fatal_error("Error, couldn't allocate memory.");
  payload_reader.context = ZSTD_createDStream();
  if (payload_reader.context == nullptr) fatal_error("Error, couldn't allocate memory.");
  payload_reader.input = {data + header_size, static_cast<std::size_t>(length - header_size), 0};
  payload_reader.last_step_filled = false;
  payload_reader.step_source = nullptr;
  payload_reader.step = {nullptr, 0};
  payload_reader.read_position = 0;
  payload_reader.step_offset = 0;
}

std::size_t decode_payload_step(unsigned char* buffer) {
  // A step that filled the whole buffer may have left decoded data inside the decoder, so one
  // more step runs even when all input has been consumed.
  if (payload_reader.input.pos >= payload_reader.input.size && !payload_reader.last_step_filled)
    return payload_steps_ended;
  ZSTD_outBuffer output = {buffer, decode_buffer_size, 0};
  const std::size_t consumed_before = payload_reader.input.pos;
  const std::size_t result = ZSTD_decompressStream(payload_reader.context, &output, &payload_reader.input);
  if (ZSTD_isError(result)) return payload_steps_ended;
  // With input left and an empty output window a sound decoder always moves; a step that
  // neither consumed nor produced anything would repeat forever, so it counts as a failure.
  if (output.pos == 0 && payload_reader.input.pos == consumed_before && consumed_before < payload_reader.input.size)
    return payload_steps_ended;
  payload_reader.last_step_filled = output.pos == decode_buffer_size;
  return output.pos;
}

void read_payload(void* destination, std::size_t n) {
  auto* out = static_cast<unsigned char*>(destination);
  for (;;) {
    const std::size_t available = payload_reader.step.size - payload_reader.read_position;
    if (available > 0) {
      const std::size_t k = available < n ? available : n;
      std::memcpy(out, payload_reader.step.data + payload_reader.read_position, k);
      payload_reader.read_position += k;
      out += k;
      n -= k;
      if (n == 0) return;
      continue;
    }
    if (!next_step()) payload_undecodable();
  }
}

const unsigned char* read_payload_span(unsigned char* scratch, std::size_t n) {
  while (payload_reader.read_position == payload_reader.step.size)
    if (!next_step()) payload_undecodable();
  if (payload_reader.step.size - payload_reader.read_position >= n) {
    const unsigned char* span = payload_reader.step.data + payload_reader.read_position;
    payload_reader.read_position += n;
    return span;
  }
  read_payload(scratch, n);
  return scratch;
}

void skip_payload(std::uint64_t n) {
  for (;;) {
    const std::size_t available = payload_reader.step.size - payload_reader.read_position;
    if (available >= n) {
      payload_reader.read_position += static_cast<std::size_t>(n);
      return;
    }
    n -= available;
    payload_reader.read_position = payload_reader.step.size;
    if (!next_step()) payload_undecodable();
  }
}

std::uint64_t payload_position() { return payload_reader.step_offset + payload_reader.read_position; }

void take_payload_steps_from(payload_step_source source) {
  payload_reader.step_source = source;
  payload_reader.step = {nullptr, 0};
  payload_reader.read_position = 0;
  payload_reader.step_offset = 0;
}

void close_payload() {
  ZSTD_freeDStream(payload_reader.context);
  payload_reader.context = nullptr;
  std::free(payload_reader.decode_buffer);
  payload_reader.decode_buffer = nullptr;
}
