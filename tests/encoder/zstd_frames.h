// Frames with real compression from the pinned zstd, for the tests of the readers, and the
// attached data taken apart again, to check what the build tool wrote. Host only.
#pragma once

#include <cstdint>
#include <string_view>

#include "attached_data_encoder.h"

namespace test_encoder {

struct frame_options {
  int level = 3;
  bool checksum = true;      // the content checksum the build tool always writes
  bool content_size = true;  // false: fed as a stream of unknown length, so the header leaves
                             // the size out and keeps the window that was asked for
  int window_log = 0;        // 0: zstd's choice
};

// One zstd frame holding `content`. Throws std::runtime_error when zstd refuses the options.
bytes compress_frame(std::string_view content, const frame_options& options = {});

// Attached data as the build tool writes it (a frame with checksum and content size) holding
// the entry stream of `entries`.
bytes compressed_attached_data(const std::vector<test_entry>& entries);

// Attached data taken apart.
struct attached_data_parts {
  bytes header;
  bytes frame;
  bytes padding;
  std::uint64_t trailer;
  std::uint64_t trailer_offset;  // where the trailer lies in the attached data
  bytes stream;                  // the frame decoded
};

// Takes bare attached data apart. Throws std::runtime_error when no complete frame follows the
// header, the frame does not record its content size or does not decode, or the pieces do not
// fill `data` exactly.
attached_data_parts split_attached_data(std::string_view data);

}  // namespace test_encoder
