/*
 * Builds frames with real compression through the linked zstd library and takes attached data
 * apart again with it. compress_frame streams content through a fresh compression context under
 * the given options. split_attached_data finds the first frame after the header, reads the trailer
 * from the last bytes and decodes the frame in full. Every zstd result passes through checked,
 * which turns an error code into std::runtime_error.
 */
#include "zstd_frames.h"

#include <zstd.h>

#include <stdexcept>
#include <string>

#include "onefile_format.h"

namespace test_encoder {
namespace {

namespace format = onefile_format;

std::size_t checked(std::size_t result, const char* what) {
  if (ZSTD_isError(result)) throw std::runtime_error(std::string(what) + ": " + ZSTD_getErrorName(result));
  return result;
}

}  // namespace

bytes compress_frame(std::string_view content, const frame_options& options) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  // Sized for the worst-case compressed length plus one streaming output block, so the flush loop
  // always has room; the frame is cut to output.pos afterwards.
  bytes frame(ZSTD_compressBound(content.size()) + ZSTD_CStreamOutSize(), '\0');
  ZSTD_outBuffer output = {frame.data(), frame.size(), 0};
  try {
    checked(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, options.level), "level");
    checked(ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, options.checksum ? 1 : 0), "checksum");
    checked(ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, options.content_size ? 1 : 0), "content size");
    if (options.window_log != 0)
      checked(ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, options.window_log), "window log");
    if (options.content_size) checked(ZSTD_CCtx_setPledgedSrcSize(context, content.size()), "pledged size");
    // The input is handed over before the frame is ended, so that zstd does not take the
    // input's length as the content size on its own.
    ZSTD_inBuffer input = {content.data(), content.size(), 0};
    while (input.pos < input.size) checked(ZSTD_compressStream2(context, &output, &input, ZSTD_e_continue), "compress");
    ZSTD_inBuffer nothing = {nullptr, 0, 0};
    // ZSTD_e_end returns how many bytes remain to flush; looping until 0 leaves a complete frame,
    // checksum included.
    while (checked(ZSTD_compressStream2(context, &output, &nothing, ZSTD_e_end), "end frame") != 0) {
    }
  } catch (...) {
    ZSTD_freeCCtx(context);
    throw;
  }
  ZSTD_freeCCtx(context);
  frame.resize(output.pos);
  return frame;
}

bytes compressed_attached_data(const std::vector<test_entry>& entries) {
  return attached_data(compress_frame(entry_stream_of(entries)));
}

attached_data_parts split_attached_data(std::string_view data) {
  const std::size_t header_size = format::attached_data_header_size;
  if (data.size() < header_size + format::trailer_size) throw std::runtime_error("too short for attached data");
  attached_data_parts parts{};
  parts.header = data.substr(0, header_size);
  const std::size_t frame_size = checked(ZSTD_findFrameCompressedSize(data.data() + header_size, data.size() - header_size),
                                         "no complete zstd frame after the header");
  parts.frame = data.substr(header_size, frame_size);
  parts.trailer_offset = data.size() - format::trailer_size;
  if (parts.trailer_offset < header_size + frame_size) throw std::runtime_error("the trailer overlaps the frame");
  // Whatever bytes lie between the frame's end and the trailer are returned as padding, for
  // callers to compare with what the format expects.
  parts.padding = data.substr(header_size + frame_size, parts.trailer_offset - header_size - frame_size);
  parts.trailer = format::load_little_endian(
      reinterpret_cast<const unsigned char*>(data.data()) + parts.trailer_offset, format::trailer_size);

  const unsigned long long content_size = ZSTD_getFrameContentSize(parts.frame.data(), parts.frame.size());
  // The output buffer is sized from the recorded content size, so frames made with content_size
  // false are refused here.
  if (content_size == ZSTD_CONTENTSIZE_UNKNOWN || content_size == ZSTD_CONTENTSIZE_ERROR)
    throw std::runtime_error("the frame does not record its content size");
  parts.stream.resize(content_size);
  checked(ZSTD_decompress(parts.stream.data(), parts.stream.size(), parts.frame.data(), parts.frame.size()),
          "the frame does not decode");
  return parts;
}

}  // namespace test_encoder
