// A reader's place in the entry stream, which arrives in decoding steps: the step being read,
// how much of it was read, and where it lies in the stream. Pure logic over bytes.
//
// The cursor does not know where its steps come from. Each read is given the step source
// (`Steps`: any object with `bool next_step(payload_step& step)`, which sets the next step in
// order and returns true, or returns false when there is none), and asks it for a step only
// when the current one is read to its end. The sequential reader decodes its steps itself
// (payload_reader.h); the parent's pipelined walk takes them from the ring that the decoder
// thread fills (decoded_steps.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// One decoding step's output: `size` bytes at `data`.
struct payload_step {
  const unsigned char* data;
  std::size_t size;
};

class stream_cursor {
 public:
  // The stream offset of the next byte a read would deliver.
  std::uint64_t position() const { return step_offset_ + read_position_; }

  // Copies the next `n` bytes to `destination`; false when the steps end before all of them
  // are there (what was copied then is not part of a whole read).
  template <class Steps>
  bool read(Steps& steps, void* destination, std::size_t n) {
    auto* out = static_cast<unsigned char*>(destination);
    while (n > 0) {
      const std::size_t available = step_.size - read_position_;
      if (available == 0) {
        if (!next(steps)) return false;
        continue;
      }
      const std::size_t piece = available < n ? available : n;
      std::memcpy(out, step_.data + read_position_, piece);
      read_position_ += piece;
      out += piece;
      n -= piece;
    }
    return true;
  }

  // The next `n` (>= 1) bytes: where they lie in the current step when all of them are there,
  // else copied to `scratch` (n bytes). They stay valid until the next read. Null when the
  // steps end first.
  template <class Steps>
  const unsigned char* read_span(Steps& steps, unsigned char* scratch, std::size_t n) {
    while (read_position_ == step_.size)
      if (!next(steps)) return nullptr;
    if (step_.size - read_position_ >= n) {
      const unsigned char* span = step_.data + read_position_;
      read_position_ += n;
      return span;
    }
    return read(steps, scratch, n) ? scratch : nullptr;
  }

  // Passes over the next `n` bytes without copying them; false when the steps end first.
  template <class Steps>
  bool skip(Steps& steps, std::uint64_t n) {
    for (;;) {
      const std::size_t available = step_.size - read_position_;
      if (available >= n) {
        read_position_ += static_cast<std::size_t>(n);
        return true;
      }
      n -= available;
      read_position_ = step_.size;
      if (!next(steps)) return false;
    }
  }

  // Passes over whatever the steps still hold, until they end: after the end marker, so that
  // the decoder reaches the frame's end and its checksum.
  template <class Steps>
  void drain(Steps& steps) {
    while (next(steps)) {
    }
  }

 private:
  template <class Steps>
  bool next(Steps& steps) {
    step_offset_ += step_.size;
    read_position_ = 0;
    step_ = {nullptr, 0};
    return steps.next_step(step_);
  }

  payload_step step_ = {nullptr, 0};
  std::size_t read_position_ = 0;  // bytes of the step already read
  std::uint64_t step_offset_ = 0;  // the stream offset of the step's first byte
};
