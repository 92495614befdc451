// Decodes one zstd frame in memory as a stream of bytes, in small pieces.
#pragma once

#include <zstd.h>

#include <cstddef>
#include <vector>

namespace onefile {

class FrameSource {
 public:
  // Prepares to decode the frame of `frame_size` bytes at `frame`, refusing windows the launcher
  // could not decode. Throws OnefileError when the frame has no content checksum or too large a
  // window.
  FrameSource(const unsigned char* frame, std::size_t frame_size);
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;
  ~FrameSource();

  // Copies up to `size` decoded bytes to `out`; returns fewer only where the frame's content
  // ends. Throws OnefileError when the frame turns out damaged.
  std::size_t read(unsigned char* out, std::size_t size);

  // Reads exactly `size` bytes, or throws OnefileError saying the entry stream ends inside
  // `what`.
  void read_exact(unsigned char* out, std::size_t size, const char* what);

  // Throws OnefileError unless the frame's content is used up and the frame ended, its checksum
  // verified by zstd.
  void expect_end();

 private:
  // Decodes the next piece into the buffer; false at the end of the frame.
  bool refill();

  ZSTD_DCtx* context_;
  ZSTD_inBuffer input_;
  std::vector<unsigned char> buffer_;
  std::size_t buffer_position_ = 0;
  std::size_t buffer_end_ = 0;
  bool frame_ended_ = false;
};

}  // namespace onefile
