#include "payload/payload_reader.h"

#include <zstd.h>

#include <cstdlib>
#include <cstring>

#include "diag/diag.h"
#include "onefile_format.h"
#include "payload/attached_data.h"

namespace {

struct payload_reader_state {
  ZSTD_DStream* context = nullptr;
  ZSTD_inBuffer input = {nullptr, 0, 0};
  unsigned char* decode_buffer = nullptr;
  std::size_t filled = 0;         // bytes the latest decoding step produced
  std::size_t read_position = 0;  // of those, bytes already handed out
  bool last_step_filled = false;  // the latest step filled the whole buffer
};

payload_reader_state payload_reader;

[[noreturn]] void decode_failed() { fatal_error("Error, couldn't decode attached data."); }

// Runs one decoding step into the (drained) buffer.
void decode_step() {
  ZSTD_outBuffer output = {payload_reader.decode_buffer, decode_buffer_size, 0};
  const std::size_t consumed_before = payload_reader.input.pos;
  const std::size_t result = ZSTD_decompressStream(payload_reader.context, &output, &payload_reader.input);
  if (ZSTD_isError(result)) decode_failed();
  // With input left and an empty output window a sound decoder always moves; a step that
  // neither consumed nor produced anything would repeat forever, so it counts as a failure.
  if (output.pos == 0 && payload_reader.input.pos == consumed_before && consumed_before < payload_reader.input.size)
    decode_failed();
  payload_reader.filled = output.pos;
  payload_reader.read_position = 0;
  payload_reader.last_step_filled = output.pos == decode_buffer_size;
}

}  // namespace

void open_payload() { open_payload_from(attached_data, attached_data_length); }

void open_payload_from(const unsigned char* data, std::uint64_t length) {
  constexpr std::size_t header_size = onefile_format::attached_data_header_size;
  if (length < header_size || std::memcmp(data, onefile_format::attached_data_header, header_size) != 0)
    fatal_error("Error, couldn't find attached data header.");
  payload_reader.decode_buffer = static_cast<unsigned char*>(std::malloc(decode_buffer_size));
  if (payload_reader.decode_buffer == nullptr) fatal_error("Error, couldn't allocate memory.");
  payload_reader.context = ZSTD_createDStream();
  if (payload_reader.context == nullptr) fatal_error("Error, couldn't allocate memory.");
  payload_reader.input = {data + header_size, static_cast<std::size_t>(length - header_size), 0};
  payload_reader.filled = 0;
  payload_reader.read_position = 0;
  payload_reader.last_step_filled = false;
}

void read_payload(void* destination, std::size_t n) {
  auto* out = static_cast<unsigned char*>(destination);
  for (;;) {
    const std::size_t available = payload_reader.filled - payload_reader.read_position;
    if (available > 0) {
      const std::size_t k = available < n ? available : n;
      std::memcpy(out, payload_reader.decode_buffer + payload_reader.read_position, k);
      payload_reader.read_position += k;
      out += k;
      n -= k;
      if (n == 0) return;
      continue;
    }
    // Drained. A step that filled the whole buffer may have left decoded data inside the
    // decoder, so one more step runs even when all input has been consumed.
    if (payload_reader.input.pos < payload_reader.input.size || payload_reader.last_step_filled) {
      decode_step();
      continue;
    }
    decode_failed();
  }
}

void close_payload() {
  ZSTD_freeDStream(payload_reader.context);
  payload_reader.context = nullptr;
  std::free(payload_reader.decode_buffer);
  payload_reader.decode_buffer = nullptr;
}
