// Writes one damaged attached data file for the launcher's reliability tests.
//
//   make_damaged_blob CASE OUTPUT
//
// Every case starts from the same small, well-formed application (a main module and one file in
// a sub-directory) and damages one thing: the header, the compressed frame, or the entry stream
// that the frame carries. The output is deterministic for a given zstd version. The data is
// built with the tests' own encoder (tests/encoder), its frames with the pinned zstd.
#define ZSTD_STATIC_LINKING_ONLY  // for the frame header's size
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "attached_data_encoder.h"
#include "onefile_format.h"
#include "zstd_frames.h"

namespace {

using test_encoder::attached_data;
using test_encoder::bytes;
using test_encoder::cut_attached_data;

// Text-like content that compresses, but not into a single block: several 128 KiB blocks and
// literals everywhere, so that cuts and flips land inside real compressed data.
bytes sample_content(std::size_t size, std::uint32_t seed) {
  static const char* const words[] = {"launcher ", "entry ", "frame ", "block ", "window ", "stream ", "name\n"};
  bytes content;
  std::uint32_t state = seed;
  while (content.size() < size) {
    state = state * 1103515245u + 12345u;
    content += words[(state >> 16) % 7];
    content += static_cast<char>('0' + (state >> 24) % 10);
  }
  content.resize(size);
  return content;
}

const bytes main_content = sample_content(300000, 1);
const bytes data_content = sample_content(5000, 2);

// The well-formed entry stream and the offsets of the fields that the cases cut or change.
struct stream_layout {
  bytes stream;
  std::size_t first_size = 0;     // the main module's size field
  std::size_t first_content = 0;  // its first content byte
  std::size_t second_name = 0;    // the data file's name
  std::size_t second_size = 0;    // the data file's size field
  std::size_t end_marker = 0;
};

stream_layout well_formed_stream() {
  constexpr std::u16string_view main_name = u"main.dll";
  constexpr std::u16string_view data_name = u"data\\notes.txt";
  stream_layout layout;
  test_encoder::entry_stream stream;
  stream.entry(main_name, main_content);
  layout.first_content = onefile_format::entry_header_length(main_name.size());
  layout.first_size = layout.first_content - onefile_format::size_field_length;
  layout.second_name = stream.size();
  stream.entry(data_name, data_content);
  layout.second_size =
      layout.second_name + onefile_format::entry_header_length(data_name.size()) - onefile_format::size_field_length;
  layout.end_marker = stream.size();
  layout.stream = stream.end().data();
  return layout;
}

// One frame with a content checksum, so that damaged content is caught by the decoder too.
bytes compress(const bytes& input) { return test_encoder::compress_frame(input); }

// A frame without a content checksum, which the format allows: not damaged at all.
bytes compress_without_checksum(const bytes& input) {
  test_encoder::frame_options options;
  options.checksum = false;
  return test_encoder::compress_frame(input, options);
}

// A frame whose header asks for a window over the limit. Given the content size up front, zstd
// would shrink the window to fit it; fed as a stream of unknown length it keeps the window.
bytes compress_with_large_window(const bytes& input) {
  test_encoder::frame_options options;
  options.content_size = false;
  options.window_log = onefile_format::max_window_log + 1;
  const bytes frame = test_encoder::compress_frame(input, options);
  ZSTD_frameHeader header;
  if (ZSTD_getFrameHeader(&header, frame.data(), frame.size()) != 0 ||
      header.windowSize != (1ull << options.window_log))
    throw std::runtime_error("the frame does not declare the window asked for");
  return frame;
}

// A raw block of four bytes behind a header that names dictionary 7.
bytes frame_needing_dictionary() {
  test_encoder::raw_frame_options options;
  options.dictionary_id = 7;
  return test_encoder::raw_frame("main", options);
}

bytes flip_bit(bytes data, std::size_t offset, int bit) {
  data.at(offset) = static_cast<char>(data.at(offset) ^ (1 << bit));
  return data;
}

bytes with_size(bytes stream, std::size_t at, std::uint64_t size) {
  unsigned char field[onefile_format::size_field_length];
  onefile_format::store_little_endian(size, field, sizeof field);
  stream.replace(at, sizeof field, reinterpret_cast<const char*>(field), sizeof field);
  return stream;
}

// Attached data whose header's last byte is another letter.
bytes with_wrong_header(const bytes& frame) {
  return flip_bit(attached_data(frame), onefile_format::attached_data_header_size - 1, 1);
}

std::map<std::string, std::function<bytes()>> cases() {
  const stream_layout layout = well_formed_stream();
  const bytes& stream = layout.stream;
  const bytes frame = compress(stream);
  const std::size_t frame_header = ZSTD_frameHeaderSize(frame.data(), frame.size());
  return {
      {"header_wrong", [=] { return with_wrong_header(frame); }},
      {"cut_after_header", [=] { return cut_attached_data(frame, 0); }},
      {"cut_in_frame_header", [=] { return cut_attached_data(frame, 3); }},
      {"cut_mid_block", [=] { return cut_attached_data(frame, frame.size() / 2); }},
      {"cut_before_checksum", [=] { return cut_attached_data(frame, frame.size() - 4); }},
      {"cut_in_checksum", [=] { return cut_attached_data(frame, frame.size() - 2); }},
      {"without_checksum", [=] { return attached_data(compress_without_checksum(stream)); }},
      {"stream_cut_in_first_name", [=] { return attached_data(compress(stream.substr(0, 5))); }},
      {"stream_cut_in_size", [=] { return attached_data(compress(stream.substr(0, layout.first_size + 4))); }},
      {"stream_cut_in_content", [=] { return attached_data(compress(stream.substr(0, layout.first_content + 100000))); }},
      {"stream_cut_in_second_name", [=] { return attached_data(compress(stream.substr(0, layout.second_name + 3))); }},
      {"stream_without_end_marker", [=] { return attached_data(compress(stream.substr(0, layout.end_marker))); }},
      {"size_past_end", [=] {
         return attached_data(compress(with_size(stream, layout.second_size, data_content.size() + 3)));
       }},
      {"size_maximal", [=] { return attached_data(compress(with_size(stream, layout.second_size, UINT64_MAX))); }},
      {"flip_in_magic", [=] { return attached_data(flip_bit(frame, 1, 3)); }},
      {"flip_in_first_block_header", [=] { return attached_data(flip_bit(frame, frame_header + 2, 5)); }},
      {"flip_mid_frame", [=] { return attached_data(flip_bit(frame, frame.size() / 2, 0)); }},
      {"flip_near_frame_end", [=] { return attached_data(flip_bit(frame, frame.size() - 40, 6)); }},
      {"flip_in_checksum", [=] { return attached_data(flip_bit(frame, frame.size() - 1, 1)); }},
      {"not_a_frame", [=] { return attached_data(sample_content(4096, 3)); }},
      {"needs_dictionary", [] { return attached_data(frame_needing_dictionary()); }},
      {"window_over_limit", [=] { return attached_data(compress_with_large_window(stream)); }},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_damaged_blob CASE OUTPUT\n");
    return 2;
  }
  try {
    const auto all = cases();
    const auto found = all.find(argv[1]);
    if (found == all.end()) {
      std::fprintf(stderr, "make_damaged_blob: unknown case '%s'\n", argv[1]);
      return 2;
    }
    const bytes data = found->second();
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "make_damaged_blob: %s\n", failure.what());
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
