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

void append_little_endian(bytes& out, std::uint64_t value, std::size_t length) {
  unsigned char field[8];
  format::store_little_endian(value, field, length);
  out.append(reinterpret_cast<const char*>(field), length);
}

std::uint64_t load(std::string_view in, std::size_t at, std::size_t length) {
  return format::load_little_endian(reinterpret_cast<const unsigned char*>(in.data()) + at, length);
}

}  // namespace

void entry_stream::name_field(std::u16string_view name) {
  for (const char16_t unit : name) append_little_endian(bytes_, unit, 2);
  append_little_endian(bytes_, 0, 2);
}

void entry_stream::size_field(std::uint64_t size) { append_little_endian(bytes_, size, format::size_field_length); }

entry_stream& entry_stream::entry(std::u16string_view name, std::string_view content) {
  return entry_with_size(name, content.size(), content);
}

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
  frame += static_cast<char>(options.dictionary_id != 0 ? descriptor_one_byte_dictionary_id : 0);
  frame += static_cast<char>((options.window_log - smallest_window_log) << 3);
  if (options.dictionary_id != 0) frame += static_cast<char>(options.dictionary_id);
  const std::size_t block_limit = std::min(block_size_limit, std::size_t{1} << options.window_log);
  std::size_t offset = 0;
  do {
    const std::size_t size = std::min(block_limit, content.size() - offset);
    const bool last = offset + size == content.size();
    append_little_endian(frame, (size << 3) | (last ? 1 : 0), 3);  // a raw block's header
    frame += content.substr(offset, size);
    offset += size;
  } while (offset < content.size());
  return frame;
}

bytes attached_data(std::string_view frame) {
  bytes data(reinterpret_cast<const char*>(format::attached_data_header), format::attached_data_header_size);
  data += frame;
  data.append(format::padding_before_trailer(data.size()), '\0');
  append_little_endian(data, data.size(), format::trailer_size);
  return data;
}

bytes attached_data_of_stream(std::string_view stream) { return attached_data(raw_frame(stream)); }

bytes cut_attached_data(std::string_view frame, std::size_t frame_bytes) {
  return bytes(reinterpret_cast<const char*>(format::attached_data_header), format::attached_data_header_size) +
         bytes(frame.substr(0, frame_bytes));
}

std::u16string u16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace test_encoder
