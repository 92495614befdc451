// The tests' own encoder of attached data, written apart from the build tool's writer so that
// each checks the other. Portable C++ without any library: the host tests, the launcher's
// Windows-side unit tests and the generator of damaged data all build their inputs with it.
// The frames it writes hold raw (stored) zstd blocks, which need no compressor; frames with
// real compression come from the pinned zstd (zstd_frames.h) and are wrapped here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test_encoder {

// Bytes of an entry stream, a frame or attached data.
using bytes = std::string;

// Builds an entry stream field by field; size() between two calls is the offset of the field
// that the second call appends.
class entry_stream {
 public:
  // Appends an entry: `name` as UTF-16LE units and a 0x0000 unit, the 8-byte little-endian
  // size of `content`, and `content`.
  entry_stream& entry(std::u16string_view name, std::string_view content);
  // The same with a size field of `declared_size`, whatever the content's length.
  entry_stream& entry_with_size(std::u16string_view name, std::uint64_t declared_size, std::string_view content);
  // Appends the end marker, a lone 0x0000 unit.
  entry_stream& end();
  // Appends `more` as it stands.
  entry_stream& raw(std::string_view more);

  std::size_t size() const { return bytes_.size(); }
  const bytes& data() const { return bytes_; }

 private:
  void name_field(std::u16string_view name);
  void size_field(std::uint64_t size);

  bytes bytes_;
};

struct test_entry {
  std::u16string name;
  std::string content;
};

bool operator==(const test_entry& a, const test_entry& b);

// The entry stream of `entries`, in order, and the end marker.
bytes entry_stream_of(const std::vector<test_entry>& entries);

// The entries of a complete entry stream. Throws std::runtime_error, naming the field, when
// the stream ends inside an entry, lacks its end marker or has bytes after it.
std::vector<test_entry> decode_entry_stream(std::string_view stream);

struct raw_frame_options {
  int window_log = 20;              // the window descriptor asks for 2^window_log bytes (10 to 41)
  std::uint8_t dictionary_id = 0;   // non-zero: the header names this dictionary
  bool checksum = false;            // the content checksum after the last block, as builds write it
};

// One zstd frame of raw blocks (each at most 128 KiB and at most the window) holding
// `content`: no content size, and a checksum only when asked for.
bytes raw_frame(std::string_view content, const raw_frame_options& options = {});

// Attached data around `frame`: the header, the frame, zero padding to the trailer's alignment
// and the trailer holding its own offset.
bytes attached_data(std::string_view frame);

// Attached data whose frame holds `stream` in raw blocks.
bytes attached_data_of_stream(std::string_view stream);

// The header and the first `frame_bytes` bytes of `frame`, as a cut file holds them: no
// padding, no trailer.
bytes cut_attached_data(std::string_view frame, std::size_t frame_bytes);

// A UTF-16 string from ASCII text.
std::u16string u16(std::string_view ascii);

}  // namespace test_encoder
