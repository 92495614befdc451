// The payload reader and the entry stream over real zstd frames: bytes come out whole and in
// order across decoding steps, every kind of damage makes a read fail (or, for the frame's
// checksum, the finish after the end marker), and the frame variants a builder may write are
// all accepted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "attached_data_encoder.h"
#include "onefile_format.h"
#include "payload/entry_stream.h"
#include "payload/payload_reader.h"
#include "zstd_frames.h"

namespace {

using test_encoder::attached_data;
using test_encoder::bytes;
using test_encoder::compress_frame;
using test_encoder::frame_options;
using test_encoder::raw_frame;
using test_encoder::raw_frame_options;

constexpr std::size_t step = decode_buffer_size;

// A frame fed to zstd as a stream of unknown length, as another builder might write it: no
// content size, and a checksum only when asked for.
frame_options streamed(int level, bool checksum = false) {
  frame_options options;
  options.level = level;
  options.checksum = checksum;
  options.content_size = false;
  return options;
}

// `count` bytes of deterministic, moderately compressible content.
bytes sample_content(std::size_t count, std::uint32_t seed = 1) {
  bytes content(count, '\0');
  std::uint32_t x = seed;
  for (auto& byte : content) {
    x = x * 1103515245 + 12345;
    // A small alphabet keeps the content compressible without making it trivial.
    byte = "abcdefghij\0\x01\x02\xFF"[(x >> 16) % 14];
  }
  return content;
}

const unsigned char* data_of(const bytes& data) { return reinterpret_cast<const unsigned char*>(data.data()); }

// fatal_error writes to standard output; death tests read standard error.
void with_stdout_on_stderr() {
  std::fflush(stdout);
  dup2(2, 1);
}

// Reads `content` back through the reader in pieces of the given sizes and checks every byte,
// then that the frame ends there, whole.
void expect_read_back(const bytes& data, const bytes& content, const std::vector<std::size_t>& pieces) {
  payload_reader reader(data_of(data), data.size());
  std::size_t offset = 0;
  for (std::size_t piece : pieces) {
    bytes got(piece, '\0');
    ASSERT_TRUE(reader.read(got.data(), piece)) << "piece at " << offset;
    ASSERT_TRUE(std::equal(got.begin(), got.end(), content.begin() + offset)) << "piece at " << offset;
    offset += piece;
  }
  EXPECT_TRUE(reader.finish());
}

TEST(PayloadReader, DeliversBytesWholeAcrossDecodingSteps) {
  const bytes content = sample_content(3 * step + 123);
  const bytes data = attached_data(compress_frame(content, streamed(3)));
  // A 2-byte unit whose first byte ends one step and whose second begins the next; then a
  // 32768-byte read served partly from the end of the buffer and partly from a new step;
  // then the rest in one request.
  const std::size_t before_second_boundary = 2 * step - 100 - (step + 1);
  expect_read_back(data, content,
                   {step - 1, 2, before_second_boundary, 32768, content.size() - (2 * step - 100 + 32768)});
}

// Spans come straight from the step when they lie inside it and from the scratch buffer when
// they cross into the next step; either way they hold the stream's bytes in order.
TEST(PayloadReader, SpansAreTheStreamsBytesWithACopyOnlyAcrossSteps) {
  const bytes content = sample_content(3 * step + 5000);
  const bytes data = attached_data(compress_frame(content));
  payload_reader reader(data_of(data), data.size());
  std::vector<unsigned char> scratch(32768);
  int copies = 0;
  // An odd start makes some spans cross a step boundary.
  for (std::size_t offset = 0, piece = 777; offset < content.size(); offset += piece, piece = 32768) {
    piece = std::min(piece, content.size() - offset);
    const unsigned char* span = reader.read_span(scratch.data(), piece);
    ASSERT_NE(span, nullptr) << "span at " << offset;
    ASSERT_TRUE(std::equal(span, span + piece, data_of(content) + offset)) << "span at " << offset;
    if (span == scratch.data()) ++copies;
  }
  EXPECT_EQ(copies, 3) << "one span crosses each of the three step boundaries";
}

TEST(PayloadReader, ReadsStreamsEndingAtAndAroundStepBoundaries) {
  for (std::size_t size : {step - 1, step, step + 1, 2 * step, 2 * step + 1}) {
    SCOPED_TRACE(size);
    const bytes content = sample_content(size, static_cast<std::uint32_t>(size));
    // Level 1 and a raw-ish content make full blocks; the checksum adds bytes after the last one.
    for (bool checksum : {false, true}) {
      const bytes data = attached_data(compress_frame(content, streamed(1, checksum)));
      expect_read_back(data, content, {size});
    }
  }
}

TEST(PayloadReader, AcceptsFramesWithAndWithoutChecksumAndContentSize) {
  const bytes content = test_encoder::entry_stream().entry(u"main.dll", sample_content(5000)).end().data();
  for (bool checksum : {false, true})
    for (bool content_size : {false, true}) {
      SCOPED_TRACE(testing::Message() << "checksum " << checksum << ", content size " << content_size);
      frame_options options = streamed(19, checksum);
      options.content_size = content_size;
      expect_read_back(attached_data(compress_frame(content, options)), content, {content.size()});
    }
  // Raw blocks, as the tests' own encoder writes them: no compressor needed.
  expect_read_back(attached_data(raw_frame(content)), content, {content.size()});
}

// The tests' own encoder writes the checksum of a raw frame itself: the decoder finds it right
// for contents that end in each part of the hash's input loop.
TEST(PayloadReader, TheTestEncodersChecksumIsTheDecoders) {
  raw_frame_options checked;
  checked.checksum = true;
  for (std::size_t size : {0, 1, 3, 4, 7, 8, 13, 31, 32, 33, 47, 5000, 140000}) {
    SCOPED_TRACE(size);
    const bytes content = sample_content(size, static_cast<std::uint32_t>(size) + 5);
    std::vector<std::size_t> pieces;
    if (size > 0) pieces.push_back(size);
    expect_read_back(attached_data(raw_frame(content, checked)), content, pieces);
  }
}

struct damaged_case {
  const char* what;
  bytes data;
  std::size_t wanted;  // bytes requested in one read
  bool read_fails;     // the read fails; else only the finish after it
};

std::vector<damaged_case> damaged_cases() {
  const bytes content = sample_content(200000);
  const bytes frame = compress_frame(content, streamed(3, true));
  constexpr std::size_t header_size = onefile_format::attached_data_header_size;
  const bytes truncated = test_encoder::cut_attached_data(frame, frame.size() / 2);
  bytes flipped = attached_data(frame);
  flipped[header_size + frame.size() / 2] ^= 0x10;
  bytes bad_checksum = attached_data(frame);
  bad_checksum[header_size + frame.size() - 1] ^= 0x01;

  frame_options large_window = streamed(3);
  large_window.window_log = onefile_format::max_window_log + 1;
  raw_frame_options with_dictionary;
  with_dictionary.dictionary_id = 7;
  return {
      {"a read past the end of the decoded data", attached_data(frame), content.size() + 1, true},
      {"a frame cut in the middle", truncated, content.size(), true},
      {"a flipped bit inside a block", flipped, content.size(), true},
      {"a wrong content checksum", bad_checksum, content.size(), true},
      {"a window over 2^27 bytes", attached_data(compress_frame(content, large_window)), 1, true},
      {"a raw window over 2^27 bytes", attached_data(raw_frame(content, {onefile_format::max_window_log + 1})), 1, true},
      {"a frame that needs a dictionary", attached_data(raw_frame(content, with_dictionary)), 1, true},
      {"no frame after the header", test_encoder::cut_attached_data(frame, 0), 1, true},
      {"zeros where the frame should be", test_encoder::cut_attached_data(bytes(8, '\0'), 8), 1, true},
      // The frame ends with its 4-byte checksum: without it, or with half of it, every byte of
      // content still decodes.
      {"a frame cut just before its checksum", test_encoder::cut_attached_data(frame, frame.size() - 4),
       content.size(), false},
      {"a frame cut inside its checksum", test_encoder::cut_attached_data(frame, frame.size() - 2), content.size(),
       false},
  };
}

// Damage makes the read fail, or, where only the frame's checksum is missing or cut, the
// finish that decodes the frame to its end after the last byte is read.
TEST(PayloadReader, DamageMakesTheReadOrTheFinishFail) {
  for (const damaged_case& damaged : damaged_cases()) {
    SCOPED_TRACE(damaged.what);
    payload_reader reader(data_of(damaged.data), damaged.data.size());
    bytes sink(damaged.wanted, '\0');
    const bool read = reader.read(sink.data(), sink.size());
    EXPECT_EQ(read, !damaged.read_fails);
    if (read) EXPECT_FALSE(reader.finish());
  }
}

TEST(PayloadReaderDeathTest, TheReportOfEveryDecodingFailure) {
  EXPECT_EXIT((with_stdout_on_stderr(), payload_undecodable()), testing::ExitedWithCode(2),
              "^Error, couldn't decode attached data\\.\n$");
}

TEST(PayloadReaderDeathTest, HeaderOtherThanKayFailsAtOpen) {
  const bytes good = attached_data(compress_frame(sample_content(100), streamed(3)));
  for (std::size_t position : {0, 1, 2}) {
    bytes damaged = good;
    damaged[position] ^= 0x20;
    EXPECT_EXIT(
        {
          with_stdout_on_stderr();
          payload_reader reader(data_of(damaged), damaged.size());
          std::exit(0);
        },
        testing::ExitedWithCode(2), "^Error, couldn't find attached data header\\.\n$");
  }
  EXPECT_EXIT(
      {
        with_stdout_on_stderr();
        payload_reader reader(onefile_format::attached_data_header, onefile_format::attached_data_header_size - 1);
        std::exit(0);
      },
      testing::ExitedWithCode(2), "^Error, couldn't find attached data header\\.\n$");
}

TEST(EntryStream, ReadsNamesAtOddOffsetsSizesAndTheEndMarker) {
  // A 1-byte first entry puts the second name at an odd offset of the decoded stream.
  const bytes stream = test_encoder::entry_stream()
                           .entry(u"a", "\x42")
                           .entry(u"dir\\b.txt", sample_content(70000))
                           .entry(u"\u00e9t\u00e9", "")
                           .end()
                           .data();
  const bytes data = attached_data(compress_frame(stream, streamed(3)));
  payload_reader reader(data_of(data), data.size());
  wchar_t name[entry_name_capacity];
  const std::vector<std::pair<std::wstring, std::uint64_t>> expected = {
      {L"a", 1}, {L"dir\\b.txt", 70000}, {L"\u00e9t\u00e9", 0}};
  for (const auto& [expected_name, expected_size] : expected) {
    ASSERT_EQ(reader.read_entry_name(name), expected_name.size());
    EXPECT_EQ(std::wstring(name), expected_name);
    std::uint64_t size = 0;
    ASSERT_TRUE(reader.read_entry_size(size));
    EXPECT_EQ(size, expected_size);
    EXPECT_TRUE(reader.skip(size));
  }
  EXPECT_EQ(reader.read_entry_name(name), 0u);
  EXPECT_TRUE(reader.finish());
}

// A name one unit too long, or cut by the stream's end, cannot be read; the buffer is never
// written past its end.
TEST(EntryStream, NameLengthLimitAndCutNames) {
  const std::u16string longest(onefile_format::max_name_units, u'n');
  const bytes fits = test_encoder::attached_data_of_stream(test_encoder::entry_stream().entry(longest, "").end().data());
  wchar_t name[entry_name_capacity + 1];
  name[entry_name_capacity] = L'#';
  payload_reader fitting(data_of(fits), fits.size());
  EXPECT_EQ(fitting.read_entry_name(name), onefile_format::max_name_units);

  const bytes too_long =
      test_encoder::attached_data_of_stream(test_encoder::entry_stream().entry(longest + u"n", "").end().data());
  payload_reader refusing(data_of(too_long), too_long.size());
  EXPECT_EQ(refusing.read_entry_name(name), entry_name_unreadable);
  EXPECT_EQ(name[entry_name_capacity], L'#');

  const bytes cut = test_encoder::attached_data_of_stream(test_encoder::entry_stream().raw("a\0b").data());
  payload_reader cut_reader(data_of(cut), cut.size());
  EXPECT_EQ(cut_reader.read_entry_name(name), entry_name_unreadable);
}

}  // namespace
