// Finds the attached data in a file: at its start, in a bare attached-data file, or somewhere in
// the read-only data of a built launcher image.
#pragma once

#include <cstddef>

namespace onefile {

// Where the attached data lies, in bytes from the start of the searched buffer.
struct BlobLocation {
  std::size_t offset;      // of the "KAY" header
  std::size_t frame_size;  // of the zstd frame that follows the header
  std::size_t length;      // of the whole attached data, trailer included
};

// Looks for the header followed by the zstd frame magic and accepts the first such place where
// the frame is followed by zero padding and a trailer holding its own offset. Throws
// OnefileError when there is none: with the reason the first candidate failed, if any.
BlobLocation locate_attached_data(const unsigned char* data, std::size_t size);

}  // namespace onefile
