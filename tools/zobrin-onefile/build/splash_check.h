// The splash picture's check: a PNG file that the launcher's decoder (Windows's) can take and
// that fits on a screen, refused before the long compression.
#pragma once

#include <cstddef>
#include <string>

#include "base/byte_view.h"

namespace onefile {

// The bounds of a splash picture: each side in pixels, and the file. A smaller picture shows
// no progress worth seeing, a larger one does not fit on common screens, and the file goes
// into every launcher image.
inline constexpr int min_splash_side = 16;
inline constexpr int max_splash_side = 2048;
inline constexpr std::size_t max_splash_file_size = 8 * 1024 * 1024;

// Throws OnefileError ("the splash picture <path> ..." in one line) unless `picture` is a PNG
// file that decodes completely, at most max_splash_file_size bytes, each side from
// min_splash_side to max_splash_side pixels.
void check_splash_picture(ByteView picture, const std::string& path);

}  // namespace onefile
