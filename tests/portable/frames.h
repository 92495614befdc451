// Building attached data for the reader's tests: frames from the host's zstd with chosen
// parameters, and hand-made frames for what zstd would never write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using bytes = std::vector<unsigned char>;

struct frame_options {
  int level = 3;
  bool checksum = false;
  bool content_size = false;  // a one-shot frame records the content size, a stream does not
  int window_log = 0;         // 0: zstd's choice
};

// A zstd frame holding `content`.
bytes compress_frame(const bytes& content, const frame_options& options = {});

// A frame of uncompressed blocks whose header names dictionary `dictionary_id` (never 0).
bytes frame_needing_dictionary(const bytes& content, std::uint8_t dictionary_id);

// "KAY", the frame, zero padding to a multiple of 8 and the trailer holding its own offset.
bytes attached_data_of(const bytes& frame);

// An entry stream: each (name, content) as UTF-16LE name, NUL unit, 64-bit size, content;
// then the end marker.
bytes entry_stream(const std::vector<std::pair<std::u16string, bytes>>& entries);

// `count` bytes of deterministic, moderately compressible content.
bytes sample_content(std::size_t count, std::uint32_t seed = 1);
