// The splash's progress line, as pure arithmetic.
#pragma once

#include <cstdint>

// Height in pixels of the progress line along the picture's bottom edge.
constexpr std::uint32_t progress_line_height = 4;

// The length in pixels of the line's filled part on a picture `width` pixels wide, after
// `written` of `total` bytes: 0 when `total` is 0 (nothing to measure), all of `width` once
// `written` reaches `total`, never more.
constexpr std::uint32_t progress_line_length(std::uint64_t written, std::uint64_t total, std::uint32_t width) {
  if (total == 0) return 0;
  if (written >= total) return width;
  // Both scaled down until their product with a 32-bit width fits in 64 bits.
  while (total > UINT32_MAX) {
    total >>= 1;
    written >>= 1;
  }
  return static_cast<std::uint32_t>(written * width / total);
}
