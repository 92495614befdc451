/*
 * Builds byte images for the reader's tests. compress_frame runs the host's zstd as a stream with
 * the given parameters, and frame_needing_dictionary writes a frame header and raw blocks by hand.
 * attached_data_of wraps a frame in the attached-data layout, entry_stream lays out named entries,
 * and sample_content makes repeatable input for a seed. The functions share no state.
 */
#include "frames.h"

#include <zstd.h>

#include <stdexcept>

bytes compress_frame(const bytes& content, const frame_options& options) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, options.level);
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, options.checksum ? 1 : 0);
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, options.content_size ? 1 : 0);
  if (options.window_log != 0) ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, options.window_log);
  // The buffer is never grown. It is cut down to what zstd wrote once the frame is ended.
  bytes frame(ZSTD_compressBound(content.size()) + 64);
  ZSTD_inBuffer input = {content.data(), content.size(), 0};
  ZSTD_outBuffer output = {frame.data(), frame.size(), 0};
  // Fed as a stream (continue, then end) with no pledged size, zstd cannot learn the size in
  // advance: the header leaves it out and keeps the window that was asked for.
  if (options.content_size) ZSTD_CCtx_setPledgedSrcSize(context, content.size());
  std::size_t result = ZSTD_compressStream2(context, &output, &input, ZSTD_e_continue);
  ZSTD_inBuffer nothing = {nullptr, 0, 0};
  // ZSTD_e_end returns the bytes still waiting to be flushed, so the loop repeats until that is 0.
  // An error code is nonzero too, so the error check must also end the loop.
  while (!ZSTD_isError(result) && (result = ZSTD_compressStream2(context, &output, &nothing, ZSTD_e_end)) > 0 &&
         !ZSTD_isError(result)) {
  }
  ZSTD_freeCCtx(context);
  // The end calls get an empty input, so content the first call left unread would be missing from
  // the frame. The position check turns that into a failure.
  if (ZSTD_isError(result) || input.pos != input.size) throw std::runtime_error("compression failed");
  frame.resize(output.pos);
  return frame;
}

bytes frame_needing_dictionary(const bytes& content, std::uint8_t dictionary_id) {
  bytes frame = {0x28, 0xB5, 0x2F, 0xFD};
  frame.push_back(0x01);  // no content size, not single-segment, no checksum, 1-byte dictionary id
  frame.push_back(0x58);  // window 2^21
  frame.push_back(dictionary_id);
  constexpr std::size_t max_block = 128 * 1024;
  std::size_t offset = 0;
  // The do-while writes at least one block. Empty content gives a single block header of value 1
  // (size 0, last). A 300000-byte content gives blocks of 131072, 131072 and 37856 bytes.
  do {
    const std::size_t size = std::min(max_block, content.size() - offset);
    const bool last = offset + size == content.size();
    // The block type bits stay 0 for a raw block. For example, 5 bytes in the last block give (5
    // << 3) | 1 = 41, written little-endian as 29 00 00.
    const std::uint32_t header = (static_cast<std::uint32_t>(size) << 3) | (last ? 1 : 0);  // raw block
    frame.push_back(header & 0xFF);
    frame.push_back((header >> 8) & 0xFF);
    frame.push_back((header >> 16) & 0xFF);
    frame.insert(frame.end(), content.begin() + offset, content.begin() + offset + size);
    offset += size;
  } while (offset < content.size());
  return frame;
}

bytes attached_data_of(const bytes& frame) {
  bytes data = {'K', 'A', 'Y'};
  data.insert(data.end(), frame.begin(), frame.end());
  while (data.size() % 8 != 0) data.push_back(0);
  const std::uint64_t trailer = data.size();
  for (int i = 0; i < 8; ++i) data.push_back(static_cast<unsigned char>(trailer >> (8 * i)));
  return data;
}

bytes entry_stream(const std::vector<std::pair<std::u16string, bytes>>& entries) {
  bytes stream;
  // Each UTF-16 unit goes low byte first.
  const auto unit = [&](char16_t value) {
    stream.push_back(value & 0xFF);
    stream.push_back(value >> 8);
  };
  for (const auto& [name, content] : entries) {
    for (char16_t value : name) unit(value);
    unit(0);
    for (int i = 0; i < 8; ++i) stream.push_back(static_cast<unsigned char>(std::uint64_t{content.size()} >> (8 * i)));
    stream.insert(stream.end(), content.begin(), content.end());
  }
  // An empty name (the lone NUL unit) marks the end.
  unit(0);
  return stream;
}

bytes sample_content(std::size_t count, std::uint32_t seed) {
  bytes content(count);
  std::uint32_t x = seed;
  for (auto& byte : content) {
    x = x * 1103515245 + 12345;
    // A small alphabet keeps the content compressible without making it trivial.
    byte = static_cast<unsigned char>("abcdefghij\0\x01\x02\xFF"[(x >> 16) % 14]);
  }
  return content;
}
