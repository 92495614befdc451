/*
 * Builds and takes apart attached data with libzstd. An entry stream is a run of entries, each a
 * UTF-16LE name ended by a zero unit, then an 8-byte little-endian content size and the content;
 * one more zero unit (an empty name) closes it. make_attached_data encodes that stream, compresses
 * it into one zstd frame and wraps it as "KAY", the frame, zero padding to a multiple of 8 and an
 * 8-byte trailer. split_attached_data undoes the wrapping and decodes the frame, reporting bad
 * input as test failures, while compression faults throw.
 */
#include "attached_data_craft.h"

#include <gtest/gtest.h>
#include <zstd.h>

namespace onefile::test {
namespace {

// Appends the low `bytes` bytes of value, least significant first: 0x0102 with 2 bytes appends
// 0x02 then 0x01.
void append_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads from the last byte back, so the byte at `at` ends up lowest; the caller keeps at + bytes
// within `in`.
std::uint64_t load_le(const std::string& in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[at + i]);
  return value;
}

void check(std::size_t result) {
  if (ZSTD_isError(result)) throw std::runtime_error(ZSTD_getErrorName(result));
}

}  // namespace

bool operator==(const TestEntry& a, const TestEntry& b) { return a.name == b.name && a.content == b.content; }

std::string encode_entry_stream(const std::vector<TestEntry>& entries) {
  std::string stream;
  for (const TestEntry& entry : entries) {
    for (const char16_t unit : entry.name) append_le(stream, unit, 2);
    append_le(stream, 0, 2);
    append_le(stream, entry.content.size(), 8);
    stream += entry.content;
  }
  append_le(stream, 0, 2);
  return stream;
}

std::vector<TestEntry> decode_entry_stream(const std::string& stream) {
  std::vector<TestEntry> entries;
  std::size_t at = 0;
  for (;;) {
    TestEntry entry;
    for (;;) {
      if (at + 2 > stream.size()) {
        ADD_FAILURE() << "entry stream ends inside a name";
        return entries;
      }
      const char16_t unit = static_cast<char16_t>(load_le(stream, at, 2));
      at += 2;
      if (unit == 0) break;
      entry.name += unit;
    }
    // An empty name is the end marker, so no entry can have an empty name.
    if (entry.name.empty()) break;
    if (at + 8 > stream.size()) {
      ADD_FAILURE() << "entry stream ends inside a size";
      return entries;
    }
    const std::uint64_t size = load_le(stream, at, 8);
    at += 8;
    // Compares with the remaining length rather than computing at + size, which a huge recorded
    // size could overflow.
    if (size > stream.size() - at) {
      ADD_FAILURE() << "entry stream ends inside content";
      return entries;
    }
    entry.content = stream.substr(at, size);
    at += size;
    entries.push_back(entry);
  }
  EXPECT_EQ(at, stream.size()) << "bytes after the end marker";
  return entries;
}

std::string compress_frame(const std::string& content, const FrameOptions& options) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  check(ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, options.checksum ? 1 : 0));
  if (options.window_log != 0) check(ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, options.window_log));
  if (options.content_size_known) check(ZSTD_CCtx_setPledgedSrcSize(context, content.size()));
  // Room for the worst-case compressed size plus one streaming output block.
  std::string frame(ZSTD_compressBound(content.size()) + ZSTD_CStreamOutSize(), '\0');
  ZSTD_inBuffer input = {content.data(), content.size(), 0};
  ZSTD_outBuffer output = {frame.data(), frame.size(), 0};
  // Handing over the input before ending the frame keeps zstd from taking the input's length as
  // the content size.
  std::size_t remaining = ZSTD_compressStream2(context, &output, &input, ZSTD_e_continue);
  if (!ZSTD_isError(remaining)) remaining = ZSTD_compressStream2(context, &output, &input, ZSTD_e_end);
  ZSTD_freeCCtx(context);
  check(remaining);
  // A nonzero result means zstd still had bytes to flush, so the frame would be cut short.
  if (remaining != 0 || input.pos != input.size) throw std::runtime_error("frame did not fit its bound");
  frame.resize(output.pos);
  return frame;
}

std::string wrap_frame(const std::string& frame) {
  std::string data = "KAY" + frame;
  // Pads so the trailer starts at a multiple of 8: "KAY" plus a 20-byte frame is 23 bytes, so one
  // zero byte follows and the trailer records 24.
  data.append((8 - data.size() % 8) % 8, '\0');
  append_le(data, data.size(), 8);
  return data;
}

std::string make_attached_data(const std::vector<TestEntry>& entries) {
  return wrap_frame(compress_frame(encode_entry_stream(entries)));
}

AttachedDataParts split_attached_data(const std::string& data) {
  AttachedDataParts parts{};
  parts.header = data.substr(0, 3);
  const std::size_t frame_size = ZSTD_findFrameCompressedSize(data.data() + 3, data.size() - 3);
  if (ZSTD_isError(frame_size)) {
    ADD_FAILURE() << "no complete zstd frame after the header: " << ZSTD_getErrorName(frame_size);
    return parts;
  }
  parts.frame = data.substr(3, frame_size);
  // The trailer is taken as the last 8 bytes, wherever the frame ended.
  parts.trailer_offset = data.size() >= 8 ? data.size() - 8 : 0;
  EXPECT_GE(parts.trailer_offset, 3 + frame_size);
  parts.padding = data.substr(3 + frame_size, parts.trailer_offset - 3 - frame_size);
  parts.trailer = load_le(data, parts.trailer_offset, 8);

  // Only frames compressed with content_size_known record their size; any other frame is reported
  // as a failure here.
  const unsigned long long content_size = ZSTD_getFrameContentSize(parts.frame.data(), parts.frame.size());
  if (content_size == ZSTD_CONTENTSIZE_UNKNOWN || content_size == ZSTD_CONTENTSIZE_ERROR) {
    ADD_FAILURE() << "the frame does not record its content size";
    return parts;
  }
  parts.stream.resize(content_size);
  const std::size_t decoded =
      ZSTD_decompress(parts.stream.data(), parts.stream.size(), parts.frame.data(), parts.frame.size());
  if (ZSTD_isError(decoded)) ADD_FAILURE() << "frame does not decode: " << ZSTD_getErrorName(decoded);
  return parts;
}

std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace onefile::test
