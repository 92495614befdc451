/*
 * Builds an entry stream in `stream_` through chainable appenders, in whatever order the test
 * calls them, so malformed streams are as easy to make as valid ones. `attached_data` then wraps
 * the finished stream, unchanged, in "KAY" and one zstd frame of raw blocks.
 */
#include "entry_blob.h"

#include <algorithm>

namespace {

// Raw blocks larger than this are split, so a long stream becomes several blocks.
constexpr std::size_t raw_block_limit = 128 * 1024;

// Writes the lowest `bytes` bytes of `value`, least significant first; higher bytes are dropped.
void put_le(std::vector<unsigned char>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace

void entry_blob::name_units(const std::wstring& name) {
  for (wchar_t unit : name) {
    // Each UTF-16 unit is written low byte first, then high byte.
    stream_ += static_cast<char>(unit & 0xFF);
    stream_ += static_cast<char>((unit >> 8) & 0xFF);
  }
  stream_.append(2, '\0');
}

void entry_blob::size_field(std::uint64_t size) {
  for (int i = 0; i < 8; ++i) stream_ += static_cast<char>((size >> (8 * i)) & 0xFF);
}

entry_blob& entry_blob::entry(const std::wstring& name, const std::string& content) {
  return entry_with_size(name, content.size(), content);
}

entry_blob& entry_blob::entry_with_size(const std::wstring& name, std::uint64_t declared_size,
                                        const std::string& content) {
  name_units(name);
  size_field(declared_size);
  stream_ += content;
  return *this;
}

entry_blob& entry_blob::end() {
  stream_.append(2, '\0');
  return *this;
}

entry_blob& entry_blob::raw(const std::string& bytes) {
  stream_ += bytes;
  return *this;
}

std::vector<unsigned char> entry_blob::attached_data() const {
  std::vector<unsigned char> out = {'K', 'A', 'Y'};
  put_le(out, 0xFD2FB528, 4);  // frame magic
  out.push_back(0x00);         // descriptor: no content size, no checksum, no dictionary
  out.push_back(0x50);         // window descriptor: 2^20 bytes
  std::size_t offset = 0;
  // A do-while loop, so an empty stream still yields one last raw block of size 0.
  do {
    const std::size_t block = std::min(raw_block_limit, stream_.size() - offset);
    const bool last = offset + block == stream_.size();
    // Block size shifted left 3, type 0 (raw), last-block bit; a 10-byte stream gives (10 << 3) |
    // 1 = 81, written as 0x51 0x00 0x00.
    put_le(out, (block << 3) | (0u << 1) | (last ? 1u : 0u), 3);  // raw block header
    out.insert(out.end(), stream_.begin() + offset, stream_.begin() + offset + block);
    offset += block;
  } while (offset < stream_.size());
  return out;
}
