/*
 * Writes the byte layouts the launcher reads without using its decoder. entry_stream appends
 * UTF-16LE names ended by a zero unit, 8-byte sizes and content, and decode_entry_stream reads
 * such a stream back, throwing at the first field that runs past the end. raw_frame wraps any
 * bytes in a zstd frame of stored blocks with an optional one-byte dictionary ID and checksum.
 * attached_data then puts the header before a frame, and zero padding plus a trailer that holds
 * its own offset after it.
 */
#include "attached_data_encoder.h"

#include <algorithm>
#include <stdexcept>

#include "onefile_format.h"

namespace test_encoder {
namespace {

namespace format = onefile_format;

// Largest block a zstd frame may hold, whatever its window.
constexpr std::size_t block_size_limit = 128 * 1024;

// Zstd's smallest window log, which the window descriptor's exponent counts from.
constexpr int smallest_window_log = 10;

// The frame header descriptor of a frame that names a dictionary in one byte (after the window
// descriptor); a descriptor of 0 names none, and declares no content size and no checksum.
constexpr unsigned char descriptor_one_byte_dictionary_id = 0x01;
// The descriptor's flag of a content checksum: the low 4 bytes of the content's XXH64 (seed 0)
// after the last block.
constexpr unsigned char descriptor_content_checksum = 0x04;

// XXH64 of `data` with seed 0, as the frame format defines its checksum: written out here so
// that the frames of this encoder owe nothing to the decoder they test.
std::uint64_t xxh64(std::string_view data) {
  constexpr std::uint64_t prime1 = 0x9E3779B185EBCA87ull, prime2 = 0xC2B2AE3D27D4EB4Full,
                          prime3 = 0x165667B19E3779F9ull, prime4 = 0x85EBCA77C2B2AE63ull,
                          prime5 = 0x27D4EB2F165667C5ull;
  // rotate is only called with counts from 1 to 31, so neither of its shifts reaches 64 bits.
  const auto rotate = [](std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); };
  // Reads `length` bytes at `at` as a little-endian integer, folding from the last byte down;
  // callers pass 1, 4 or 8 and stay inside data.
  const auto load = [&](std::size_t at, std::size_t length) {
    std::uint64_t value = 0;
    for (std::size_t i = length; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(data[at + i]);
    return value;
  };
  const auto round = [&](std::uint64_t accumulator, std::uint64_t input) {
    return rotate(accumulator + input * prime2, 31) * prime1;
  };
  std::size_t at = 0;
  std::uint64_t hash = prime5;
  // Inputs of 32 bytes or more go through 32-byte stripes, 8 bytes per lane; shorter ones start at
  // prime5. For 45 bytes: one stripe (0 to 31), then one 8-byte word (32 to 39), one 4-byte word
  // (40 to 43) and the last byte alone.
  if (data.size() >= 32) {
    std::uint64_t lanes[4] = {prime1 + prime2, prime2, 0, 0 - prime1};
    for (; at + 32 <= data.size(); at += 32)
      for (int lane = 0; lane < 4; ++lane) lanes[lane] = round(lanes[lane], load(at + 8 * lane, 8));
    hash = rotate(lanes[0], 1) + rotate(lanes[1], 7) + rotate(lanes[2], 12) + rotate(lanes[3], 18);
    for (const std::uint64_t lane : lanes) hash = (hash ^ round(0, lane)) * prime1 + prime4;
  }
  hash += data.size();
  for (; at + 8 <= data.size(); at += 8) hash = rotate(hash ^ round(0, load(at, 8)), 27) * prime1 + prime4;
  if (at + 4 <= data.size()) {
    hash = rotate(hash ^ (load(at, 4) * prime1), 23) * prime2 + prime3;
    at += 4;
  }
  for (; at < data.size(); ++at) hash = rotate(hash ^ (load(at, 1) * prime5), 11) * prime1;
  hash = (hash ^ (hash >> 33)) * prime2;
  hash = (hash ^ (hash >> 29)) * prime3;
  return hash ^ (hash >> 32);
}

void append_little_endian(bytes& out, std::uint64_t value, std::size_t length) {
  unsigned char field[8];
  format::store_little_endian(value, field, length);
  out.append(reinterpret_cast<const char*>(field), length);
}

std::uint64_t load(std::string_view in, std::size_t at, std::size_t length) {
  return format::load_little_endian(reinterpret_cast<const unsigned char*>(in.data()) + at, length);
}

}  // namespace

// An empty name writes only the zero unit, which decode_entry_stream reads as the end of the
// stream.
void entry_stream::name_field(std::u16string_view name) {
  for (const char16_t unit : name) append_little_endian(bytes_, unit, 2);
  append_little_endian(bytes_, 0, 2);
}

void entry_stream::size_field(std::uint64_t size) { append_little_endian(bytes_, size, format::size_field_length); }

entry_stream& entry_stream::entry(std::u16string_view name, std::string_view content) {
  return entry_with_size(name, content.size(), content);
}

// The declared size is not checked against content, so it can state more or fewer bytes than
// follow.
entry_stream& entry_stream::entry_with_size(std::u16string_view name, std::uint64_t declared_size,
                                            std::string_view content) {
  name_field(name);
  size_field(declared_size);
  bytes_ += content;
  return *this;
}

entry_stream& entry_stream::end() {
  append_little_endian(bytes_, 0, format::end_marker_length);
  return *this;
}

entry_stream& entry_stream::raw(std::string_view more) {
  bytes_ += more;
  return *this;
}

bool operator==(const test_entry& a, const test_entry& b) { return a.name == b.name && a.content == b.content; }

bytes entry_stream_of(const std::vector<test_entry>& entries) {
  entry_stream stream;
  for (const test_entry& entry : entries) stream.entry(entry.name, entry.content);
  return stream.end().data();
}

// `at` never passes the stream's end, so each remaining-length subtraction below cannot wrap.
std::vector<test_entry> decode_entry_stream(std::string_view stream) {
  std::vector<test_entry> entries;
  std::size_t at = 0;
  const auto need = [&](std::size_t length, const char* field) {
    if (stream.size() - at < length) throw std::runtime_error(std::string("the entry stream ends inside ") + field);
  };
  for (;;) {
    test_entry entry;
    for (;;) {
      need(2, "a name");
      const char16_t unit = static_cast<char16_t>(load(stream, at, 2));
      at += 2;
      if (unit == 0) break;
      entry.name += unit;
    }
    if (entry.name.empty()) break;
    need(format::size_field_length, "a size field");
    const std::uint64_t size = load(stream, at, format::size_field_length);
    at += format::size_field_length;
    // Compared with what remains rather than as at + size, so a size field near 2^64 cannot
    // overflow past the check.
    if (size > stream.size() - at) throw std::runtime_error("the entry stream ends inside content");
    entry.content = stream.substr(at, size);
    at += size;
    entries.push_back(entry);
  }
  if (at != stream.size()) throw std::runtime_error("bytes follow the entry stream's end marker");
  return entries;
}

bytes raw_frame(std::string_view content, const raw_frame_options& options) {
  bytes frame(reinterpret_cast<const char*>(format::zstd_frame_magic), sizeof format::zstd_frame_magic);
  // Single-segment and content-size bits stay zero, so a window descriptor always follows and no
  // content size is written.
  frame += static_cast<char>((options.dictionary_id != 0 ? descriptor_one_byte_dictionary_id : 0) |
                             (options.checksum ? descriptor_content_checksum : 0));
  // Mantissa 0, exponent in the top five bits: the default window_log 20 gives (20 - 10) << 3 =
  // 0x50.
  frame += static_cast<char>((options.window_log - smallest_window_log) << 3);
  if (options.dictionary_id != 0) frame += static_cast<char>(options.dictionary_id);
  // Block size is the smaller of 128 KiB and the window: window_log 10 gives 1024-byte blocks, 20
  // gives 131072.
  const std::size_t block_limit = std::min(block_size_limit, std::size_t{1} << options.window_log);
  std::size_t offset = 0;
  // A do-while, so empty content still yields one empty block marked last.
  do {
    const std::size_t size = std::min(block_limit, content.size() - offset);
    // The header packs the size from bit 3 up and the last flag in bit 0, leaving block type 0
    // (raw) in bits 1 and 2; 5 bytes as the last block give 0x29 0x00 0x00.
    const bool last = offset + size == content.size();
    append_little_endian(frame, (size << 3) | (last ? 1 : 0), 3);  // a raw block's header
    frame += content.substr(offset, size);
    offset += size;
  } while (offset < content.size());
  if (options.checksum) append_little_endian(frame, xxh64(content) & 0xFFFFFFFFu, 4);
  return frame;
}

bytes attached_data(std::string_view frame) {
  bytes data(reinterpret_cast<const char*>(format::attached_data_header), format::attached_data_header_size);
  data += frame;
  data.append(format::padding_before_trailer(data.size()), '\0');
  // data.size() here is the offset at which the trailer itself begins.
  append_little_endian(data, data.size(), format::trailer_size);
  return data;
}

bytes attached_data_of_stream(std::string_view stream) { return attached_data(raw_frame(stream)); }

// substr clamps, so a frame_bytes beyond the frame's length copies the whole frame.
bytes cut_attached_data(std::string_view frame, std::size_t frame_bytes) {
  return bytes(reinterpret_cast<const char*>(format::attached_data_header), format::attached_data_header_size) +
         bytes(frame.substr(0, frame_bytes));
}

std::u16string u16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace test_encoder
