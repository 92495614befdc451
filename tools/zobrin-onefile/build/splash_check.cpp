/*
 * Checks a splash PNG from cheapest to costliest test: the eight-byte signature, the file size,
 * then a full decode that yields the sides and any error. The sides are judged before the decode's
 * reason, so a picture whose header reads but whose size is out of bounds is reported for its
 * size, even when its pixels also fail.
 */
#include "build/splash_check.h"

#include <algorithm>

#include "base/onefile_error.h"
#include "base/unicode.h"
#include "build/png_decoder.h"

namespace onefile {

void check_splash_picture(ByteView picture, const std::string& path) {
  const std::string named = "the splash picture " + quote_path(path);
  constexpr unsigned char png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // A file shorter than the signature is refused before comparing, so std::equal never reads past
  // picture.size.
  if (picture.size < sizeof png_signature || !std::equal(png_signature, png_signature + sizeof png_signature, picture.data))
    throw OnefileError(named + " is not a PNG file");
  if (picture.size > max_splash_file_size)
    throw OnefileError(named + " is " + std::to_string(picture.size) + " bytes, over the " +
                       std::to_string(max_splash_file_size) + " a launcher carries");
  const png_decoding decoded = decode_png(picture.data, picture.size);
  const auto fits = [](int side) { return side >= min_splash_side && side <= max_splash_side; };
  // Sides are judged only when the header was read, e.g. 4000 x 300 fails for its width. A header
  // that cannot be read falls through to the reason check below.
  if (decoded.header_read && (!fits(decoded.width) || !fits(decoded.height)))
    throw OnefileError(named + " is " + std::to_string(decoded.width) + " x " + std::to_string(decoded.height) +
                       " pixels; each side must be from " + std::to_string(min_splash_side) + " to " +
                       std::to_string(max_splash_side));
  if (!decoded.reason.empty()) throw OnefileError(named + " cannot be decoded: " + decoded.reason);
}

}  // namespace onefile
