// A PNG file decoded completely, by stb_image's PNG decoder (Debian's libstb-dev), which is
// compiled apart (png_decoder.c) since its code does not meet the tool's warning flags.
#pragma once

#include <cstddef>
#include <string>

namespace onefile {

struct png_decoding {
  int width = 0;
  int height = 0;
  std::string reason;  // why the file could not be decoded; empty when it was
};

// Decodes the `size` bytes at `bytes` as a PNG file, every pixel, and forgets the pixels.
png_decoding decode_png(const unsigned char* bytes, std::size_t size);

}  // namespace onefile
