// A PNG file decoded completely, by stb_image's PNG decoder (Debian's libstb-dev), which is
// compiled apart (png_decoder.c) since its code does not meet the tool's warning flags.
#pragma once

#include <cstddef>
#include <string>

namespace onefile {

struct png_decoding {
  bool header_read = false;  // width and height are known
  int width = 0;
  int height = 0;
  std::string reason;  // why the header or the pixels could not be decoded; empty when they were
};

// Decodes the `size` bytes at `bytes` as a PNG file, its header and then every pixel, and
// forgets the pixels.
png_decoding decode_png(const unsigned char* bytes, std::size_t size);

}  // namespace onefile
