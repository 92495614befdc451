/*
 * Adapts the C decoder's 0/1/2 result into a png_decoding: header_read for 1 and 2, a reason for 0
 * and 1.
 */
#include "build/png_decoder.h"

#include <climits>

extern "C" int zobrin_decode_png(const unsigned char* bytes, int size, int* width, int* height, const char** reason);

namespace onefile {

png_decoding decode_png(const unsigned char* bytes, std::size_t size) {
  png_decoding result;
  const char* reason = "";
  // The C decoder takes an int size, so larger inputs are refused without calling it.
  if (size > static_cast<std::size_t>(INT_MAX)) {
    result.reason = "too large";
  } else {
    const int decoded = zobrin_decode_png(bytes, static_cast<int>(size), &result.width, &result.height, &reason);
    result.header_read = decoded > 0;
    // A null or empty reason from stb is replaced, so every failure carries a non-empty reason.
    if (decoded < 2) result.reason = reason != nullptr && *reason != '\0' ? reason : "not decodable";
  }
  return result;
}

}  // namespace onefile
