// Writes one damaged attached data file for the launcher's reliability tests.
//
//   make_damaged_blob CASE OUTPUT
//
// Every case starts from the same small, well-formed application (a main module and one file in
// a sub-directory) and damages one thing: the header, the compressed frame, or the entry stream
// that the frame carries. The output is deterministic for a given zstd version.
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace {

using bytes = std::string;

void append_name(bytes& stream, const std::u16string& name) {
  for (char16_t unit : name + u'\0') {
    stream += static_cast<char>(unit & 0xFF);
    stream += static_cast<char>(unit >> 8);
  }
}

void append_size(bytes& stream, std::uint64_t size) {
  for (int shift = 0; shift < 64; shift += 8) stream += static_cast<char>((size >> shift) & 0xFF);
}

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

struct entry {
  std::u16string name;
  bytes content;
};

const entry main_entry{u"main.dll", sample_content(300000, 1)};
const entry data_entry{u"data\\notes.txt", sample_content(5000, 2)};

// Offsets into the well-formed entry stream, for cutting it at a chosen field.
struct stream_layout {
  bytes stream;
  std::size_t first_size = 0;       // the main module's size field
  std::size_t first_content = 0;    // its first content byte
  std::size_t second_name = 0;      // the data file's name
  std::size_t second_size = 0;      // the data file's size field
  std::size_t end_marker = 0;
};

stream_layout well_formed_stream() {
  stream_layout layout;
  bytes& s = layout.stream;
  append_name(s, main_entry.name);
  layout.first_size = s.size();
  append_size(s, main_entry.content.size());
  layout.first_content = s.size();
  s += main_entry.content;
  layout.second_name = s.size();
  append_name(s, data_entry.name);
  layout.second_size = s.size();
  append_size(s, data_entry.content.size());
  s += data_entry.content;
  layout.end_marker = s.size();
  append_name(s, u"");
  return layout;
}

void check(std::size_t result, const char* what) {
  if (ZSTD_isError(result)) throw std::runtime_error(std::string(what) + ": " + ZSTD_getErrorName(result));
}

// One frame with a content checksum, so that damaged content is caught by the decoder too.
bytes compress(const bytes& input) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  check(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3), "level");
  check(ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1), "checksum");
  bytes frame(ZSTD_compressBound(input.size()), '\0');
  const std::size_t size = ZSTD_compress2(context, frame.data(), frame.size(), input.data(), input.size());
  ZSTD_freeCCtx(context);
  check(size, "compress");
  frame.resize(size);
  return frame;
}

// A frame whose header asks for a 2^28-byte window. Given the content size up front, zstd
// would shrink the window to fit it; fed as a stream of unknown length it keeps the window.
bytes compress_with_large_window(const bytes& input) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  check(ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 28), "window");
  check(ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0), "content size");
  bytes frame(ZSTD_compressBound(input.size()) + 1024, '\0');
  ZSTD_outBuffer out{frame.data(), frame.size(), 0};
  ZSTD_inBuffer in{input.data(), input.size(), 0};
  check(ZSTD_compressStream2(context, &out, &in, ZSTD_e_continue), "continue");
  ZSTD_inBuffer nothing{nullptr, 0, 0};
  std::size_t remaining = 0;
  do {
    remaining = ZSTD_compressStream2(context, &out, &nothing, ZSTD_e_end);
    check(remaining, "end");
  } while (remaining != 0);
  ZSTD_freeCCtx(context);
  frame.resize(out.pos);
  ZSTD_frameHeader header;
  if (ZSTD_getFrameHeader(&header, frame.data(), frame.size()) != 0 || header.windowSize != (1ull << 28))
    throw std::runtime_error("the frame does not declare a 2^28-byte window");
  return frame;
}

// A hand-made frame that names dictionary 7: frame header descriptor 0x01 (one-byte dictionary
// id, window descriptor present), a 1 KiB window, then one raw last block of four bytes.
bytes frame_needing_dictionary() {
  const unsigned char frame[] = {0x28, 0xB5, 0x2F, 0xFD, 0x01, 0x00, 0x07,
                                 0x21, 0x00, 0x00,  // last block, raw, size 4
                                 'm',  0,    0,    0};
  return bytes(reinterpret_cast<const char*>(frame), sizeof frame);
}

bytes flip_bit(bytes data, std::size_t offset, int bit) {
  data.at(offset) = static_cast<char>(data.at(offset) ^ (1 << bit));
  return data;
}

bytes with_size(bytes stream, std::size_t at, std::uint64_t size) {
  bytes field;
  append_size(field, size);
  stream.replace(at, 8, field);
  return stream;
}

// The attached data around a frame: header, frame, zero padding to a multiple of 8 and the
// trailer holding its own offset, as the build tool writes it.
bytes attached(const bytes& frame, const char* header = "KAY") {
  bytes data = bytes(header, 3) + frame;
  data.append((8 - data.size() % 8) % 8, '\0');
  append_size(data, data.size());
  return data;
}

// A cut blob has nothing after the cut: no padding, no trailer.
bytes cut_attached(const bytes& frame, std::size_t frame_bytes) { return "KAY" + frame.substr(0, frame_bytes); }

std::map<std::string, std::function<bytes()>> cases() {
  const stream_layout layout = well_formed_stream();
  const bytes& stream = layout.stream;
  const bytes frame = compress(stream);
  const std::size_t frame_header = ZSTD_frameHeaderSize(frame.data(), frame.size());
  return {
      {"header_wrong", [=] { return attached(frame, "KAX"); }},
      {"cut_after_header", [=] { return cut_attached(frame, 0); }},
      {"cut_in_frame_header", [=] { return cut_attached(frame, 3); }},
      {"cut_mid_block", [=] { return cut_attached(frame, frame.size() / 2); }},
      {"cut_before_checksum", [=] { return cut_attached(frame, frame.size() - 4); }},
      {"stream_cut_in_first_name", [=] { return attached(compress(stream.substr(0, 5))); }},
      {"stream_cut_in_size", [=] { return attached(compress(stream.substr(0, layout.first_size + 4))); }},
      {"stream_cut_in_content", [=] { return attached(compress(stream.substr(0, layout.first_content + 100000))); }},
      {"stream_cut_in_second_name", [=] { return attached(compress(stream.substr(0, layout.second_name + 3))); }},
      {"stream_without_end_marker", [=] { return attached(compress(stream.substr(0, layout.end_marker))); }},
      {"size_past_end", [=] {
         return attached(compress(with_size(stream, layout.second_size, data_entry.content.size() + 3)));
       }},
      {"size_maximal", [=] { return attached(compress(with_size(stream, layout.second_size, UINT64_MAX))); }},
      {"flip_in_magic", [=] { return attached(flip_bit(frame, 1, 3)); }},
      {"flip_in_first_block_header", [=] { return attached(flip_bit(frame, frame_header + 2, 5)); }},
      {"flip_mid_frame", [=] { return attached(flip_bit(frame, frame.size() / 2, 0)); }},
      {"flip_near_frame_end", [=] { return attached(flip_bit(frame, frame.size() - 40, 6)); }},
      {"flip_in_checksum", [=] { return attached(flip_bit(frame, frame.size() - 1, 1)); }},
      {"not_a_frame", [=] { return attached(sample_content(4096, 3)); }},
      {"needs_dictionary", [] { return attached(frame_needing_dictionary()); }},
      {"window_over_limit", [=] { return attached(compress_with_large_window(stream)); }},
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
