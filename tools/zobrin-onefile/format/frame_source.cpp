// The frame header's fields (checksum flag, window size) are read through zstd's experimental
// API, which the shared library exports as well.
#define ZSTD_STATIC_LINKING_ONLY
#include "format/frame_source.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/onefile_error.h"
#include "onefile_format.h"

namespace onefile {
namespace {

void check_header(const unsigned char* frame, std::size_t frame_size) {
  ZSTD_frameHeader header;
  // ZSTD_getFrameHeader returns 0 only for a complete header, a positive count when more bytes are
  // needed and an error code otherwise, so all nonzero results are refused; the frameType check
  // refuses skippable frames.
  if (ZSTD_getFrameHeader(&header, frame, frame_size) != 0 || header.frameType != ZSTD_frame)
    throw OnefileError("the zstd frame header is damaged");
  if (!header.checksumFlag) throw OnefileError("the zstd frame carries no content checksum");
  // With max_window_log 27 the limit is 1 << 27 = 134217728 bytes.
  if (header.windowSize > (1ULL << onefile_format::max_window_log))
    throw OnefileError("the zstd frame needs a window of " + std::to_string(header.windowSize) +
                       " bytes; the launcher decodes at most 2^" + std::to_string(onefile_format::max_window_log));
}

}  // namespace

FrameSource::FrameSource(const unsigned char* frame, std::size_t frame_size)
    : context_(ZSTD_createDCtx()), input_{frame, frame_size, 0}, buffer_(ZSTD_DStreamOutSize()) {
  if (context_ == nullptr) throw OnefileError("cannot set up the zstd decoder: out of memory");
  // Same limit as the launcher's decoder, so that what decodes here decodes there.
  ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, onefile_format::max_window_log);
  check_header(frame, frame_size);
}

FrameSource::~FrameSource() { ZSTD_freeDCtx(context_); }

bool FrameSource::refill() {
  // A single decode call may consume input without producing output, so the loop repeats until it
  // yields bytes or the frame ends.
  while (!frame_ended_) {
    ZSTD_outBuffer output = {buffer_.data(), buffer_.size(), 0};
    const std::size_t result = ZSTD_decompressStream(context_, &output, &input_);
    if (ZSTD_isError(result))
      throw OnefileError(std::string("the zstd frame is damaged: ") + ZSTD_getErrorName(result));
    // ZSTD_decompressStream returns 0 only once the frame is fully decoded and flushed, its
    // checksum checked.
    frame_ended_ = result == 0;
    buffer_position_ = 0;
    buffer_end_ = output.pos;
    if (buffer_end_ > 0) return true;
    // No output, input used up and the frame not ended means the frame is truncated; without this
    // throw the loop would call zstd forever.
    if (!frame_ended_ && input_.pos == input_.size) throw OnefileError("the zstd frame is cut short");
  }
  // Once the frame has ended, later calls return false without calling zstd again.
  return false;
}

std::size_t FrameSource::read(unsigned char* out, std::size_t size) {
  std::size_t copied = 0;
  while (copied < size) {
    // Refills only when the buffered bytes are used up; a false refill ends the copy early, so
    // read returns fewer than size bytes.
    if (buffer_position_ == buffer_end_ && !refill()) break;
    const std::size_t piece = std::min(size - copied, buffer_end_ - buffer_position_);
    std::memcpy(out + copied, buffer_.data() + buffer_position_, piece);
    buffer_position_ += piece;
    copied += piece;
  }
  return copied;
}

void FrameSource::read_exact(unsigned char* out, std::size_t size, const char* what) {
  if (read(out, size) != size) throw OnefileError(std::string("the entry stream ends inside ") + what);
}

void FrameSource::expect_end() {
  // Either leftover bytes in the buffer or any further decoded output means content follows the
  // end marker.
  if (buffer_position_ < buffer_end_ || refill())
    throw OnefileError("the zstd frame holds data after the entry stream's end marker");
}

}  // namespace onefile
