#include "format/blob_locator.h"

#include <zstd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "format/onefile_error.h"
#include "onefile_format.h"

namespace onefile {
namespace {

std::string_view as_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

std::string signature() {
  return std::string(as_text(onefile_format::attached_data_header, onefile_format::attached_data_header_size)) +
         std::string(as_text(onefile_format::zstd_frame_magic, sizeof onefile_format::zstd_frame_magic));
}

// Checks the candidate at `offset` (whose signature matched); returns its location, or throws
// OnefileError with the reason it is not the attached data.
BlobLocation confirm_candidate(const unsigned char* data, std::size_t size, std::size_t offset) {
  const unsigned char* frame = data + offset + onefile_format::attached_data_header_size;
  const std::size_t frame_size =
      ZSTD_findFrameCompressedSize(frame, size - offset - onefile_format::attached_data_header_size);
  if (ZSTD_isError(frame_size))
    throw OnefileError(std::string("the zstd frame is damaged or cut short: ") +
                       ZSTD_getErrorName(frame_size));

  const std::size_t frame_end = onefile_format::attached_data_header_size + frame_size;
  const std::size_t padding = onefile_format::padding_before_trailer(frame_end);
  const std::size_t length = frame_end + padding + onefile_format::trailer_size;
  if (length > size - offset) throw OnefileError("the attached data is cut short after its zstd frame");
  const unsigned char* after_frame = frame + frame_size;
  if (std::any_of(after_frame, after_frame + padding, [](unsigned char byte) { return byte != 0; }))
    throw OnefileError("the padding after the zstd frame is not all zero bytes");
  const std::uint64_t trailer = onefile_format::load_little_endian(after_frame + padding, onefile_format::trailer_size);
  if (trailer != frame_end + padding)
    throw OnefileError("the trailer holds " + std::to_string(trailer) + " where its own offset " +
                       std::to_string(frame_end + padding) + " belongs");
  return {offset, frame_size, length};
}

}  // namespace

BlobLocation locate_attached_data(const unsigned char* data, std::size_t size) {
  const std::string_view haystack = as_text(data, size);
  const std::string needle = signature();
  std::optional<OnefileError> first_failure;
  for (std::size_t offset = haystack.find(needle); offset != std::string_view::npos;
       offset = haystack.find(needle, offset + 1)) {
    try {
      return confirm_candidate(data, size, offset);
    } catch (const OnefileError& failure) {
      if (!first_failure) first_failure = failure;
    }
  }
  if (first_failure) throw *first_failure;
  throw OnefileError("no attached data found (no \"KAY\" header followed by a zstd frame)");
}

}  // namespace onefile
