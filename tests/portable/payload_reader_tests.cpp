// The payload reader and the entry stream over real zstd frames: bytes come out whole and in
// order across decoding steps, every kind of damage ends the run with the decode message, and
// the frame variants a builder may write are all accepted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "frames.h"
#include "payload/attached_data.h"
#include "payload/entry_stream.h"
#include "payload/payload_reader.h"

// The reader's own attached data is not used here: every test opens the reader on its bytes.
const unsigned char* attached_data = nullptr;
std::uint64_t attached_data_length = 0;

namespace {

constexpr std::size_t step = decode_buffer_size;

// fatal_error writes to standard output; death tests read standard error.
void with_stdout_on_stderr() {
  std::fflush(stdout);
  dup2(2, 1);
}

// Reads `content` back through the reader in pieces of the given sizes and checks every byte.
void expect_read_back(const bytes& data, const bytes& content, const std::vector<std::size_t>& pieces) {
  open_payload_from(data.data(), data.size());
  std::size_t offset = 0;
  for (std::size_t piece : pieces) {
    bytes got(piece);
    read_payload(got.data(), piece);
    ASSERT_TRUE(std::equal(got.begin(), got.end(), content.begin() + offset)) << "piece at " << offset;
    offset += piece;
  }
  close_payload();
}

TEST(PayloadReader, DeliversBytesWholeAcrossDecodingSteps) {
  const bytes content = sample_content(3 * step + 123);
  const bytes data = attached_data_of(compress_frame(content));
  // A 2-byte unit whose first byte ends one step and whose second begins the next; then a
  // 32768-byte read served partly from the end of the buffer and partly from a new step;
  // then the rest in one request.
  const std::size_t before_second_boundary = 2 * step - 100 - (step + 1);
  expect_read_back(data, content,
                   {step - 1, 2, before_second_boundary, 32768, content.size() - (2 * step - 100 + 32768)});
}

TEST(PayloadReader, ReadsStreamsEndingAtAndAroundStepBoundaries) {
  for (std::size_t size : {step - 1, step, step + 1, 2 * step, 2 * step + 1}) {
    SCOPED_TRACE(size);
    const bytes content = sample_content(size, static_cast<std::uint32_t>(size));
    // Level 1 and a raw-ish content make full blocks; the checksum adds bytes after the last one.
    for (bool checksum : {false, true}) {
      const bytes data = attached_data_of(compress_frame(content, {1, checksum}));
      expect_read_back(data, content, {size});
    }
  }
}

TEST(PayloadReader, AcceptsFramesWithAndWithoutChecksumAndContentSize) {
  const bytes content = entry_stream({{u"main.dll", sample_content(5000)}});
  for (bool checksum : {false, true})
    for (bool content_size : {false, true}) {
      SCOPED_TRACE(testing::Message() << "checksum " << checksum << ", content size " << content_size);
      expect_read_back(attached_data_of(compress_frame(content, {19, checksum, content_size})), content,
                       {content.size()});
    }
}

struct damaged_case {
  const char* what;
  bytes data;
  std::size_t wanted;  // bytes requested in one read
};

std::vector<damaged_case> damaged_cases() {
  const bytes content = sample_content(200000);
  const bytes frame = compress_frame(content, {3, true});
  bytes truncated = attached_data_of(frame);
  truncated.resize(3 + frame.size() / 2);
  bytes flipped = attached_data_of(frame);
  flipped[3 + frame.size() / 2] ^= 0x10;
  bytes bad_checksum = attached_data_of(frame);
  bad_checksum[3 + frame.size() - 1] ^= 0x01;
  return {
      {"a read past the end of the decoded data", attached_data_of(frame), content.size() + 1},
      {"a frame cut in the middle", truncated, content.size()},
      {"a flipped bit inside a block", flipped, content.size()},
      {"a wrong content checksum", bad_checksum, content.size()},
      {"a window over 2^27 bytes", attached_data_of(compress_frame(content, {3, false, false, 28})), 1},
      {"a frame that needs a dictionary", attached_data_of(frame_needing_dictionary(content, 7)), 1},
      {"no frame after the header", bytes{'K', 'A', 'Y'}, 1},
      {"zeros where the frame should be", bytes{'K', 'A', 'Y', 0, 0, 0, 0, 0, 0, 0, 0}, 1},
  };
}

TEST(PayloadReaderDeathTest, DamageEndsWithTheDecodeMessage) {
  for (const damaged_case& damaged : damaged_cases()) {
    SCOPED_TRACE(damaged.what);
    EXPECT_EXIT(
        {
          with_stdout_on_stderr();
          open_payload_from(damaged.data.data(), damaged.data.size());
          bytes sink(damaged.wanted);
          read_payload(sink.data(), sink.size());
          std::fputs("read succeeded", stderr);
          std::exit(0);
        },
        testing::ExitedWithCode(2), "^Error, couldn't decode attached data\\.\n$");
  }
}

TEST(PayloadReaderDeathTest, HeaderOtherThanKayFailsAtOpen) {
  const bytes good = attached_data_of(compress_frame(sample_content(100)));
  for (std::size_t position : {0, 1, 2}) {
    bytes damaged = good;
    damaged[position] ^= 0x20;
    EXPECT_EXIT(
        {
          with_stdout_on_stderr();
          open_payload_from(damaged.data(), damaged.size());
          std::exit(0);
        },
        testing::ExitedWithCode(2), "^Error, couldn't find attached data header\\.\n$");
  }
  const unsigned char too_short[] = {'K', 'A'};
  EXPECT_EXIT(
      {
        with_stdout_on_stderr();
        open_payload_from(too_short, sizeof too_short);
        std::exit(0);
      },
      testing::ExitedWithCode(2), "^Error, couldn't find attached data header\\.\n$");
}

TEST(EntryStream, ReadsNamesAtOddOffsetsSizesAndTheEndMarker) {
  // A 1-byte first entry puts the second name at an odd offset of the decoded stream.
  const bytes stream = entry_stream({{u"a", {0x42}}, {u"dir\\b.txt", sample_content(70000)}, {u"\u00e9t\u00e9", {}}});
  const bytes data = attached_data_of(compress_frame(stream));
  open_payload_from(data.data(), data.size());
  wchar_t name[entry_name_capacity];
  const std::vector<std::pair<std::wstring, std::uint64_t>> expected = {
      {L"a", 1}, {L"dir\\b.txt", 70000}, {L"\u00e9t\u00e9", 0}};
  for (const auto& [expected_name, expected_size] : expected) {
    ASSERT_EQ(read_entry_name(name), expected_name.size());
    EXPECT_EQ(std::wstring(name), expected_name);
    const std::uint64_t size = read_entry_size();
    EXPECT_EQ(size, expected_size);
    bytes content(size);
    if (size > 0) read_payload(content.data(), size);
  }
  EXPECT_EQ(read_entry_name(name), 0u);
  close_payload();
}

TEST(EntryStreamDeathTest, NameLengthLimit) {
  const std::u16string longest(entry_name_capacity - 1, u'n');
  const bytes fits = attached_data_of(compress_frame(entry_stream({{longest, {}}})));
  open_payload_from(fits.data(), fits.size());
  wchar_t name[entry_name_capacity];
  EXPECT_EQ(read_entry_name(name), entry_name_capacity - 1);
  close_payload();

  const bytes too_long = attached_data_of(compress_frame(entry_stream({{longest + u"n", {}}})));
  EXPECT_EXIT(
      {
        with_stdout_on_stderr();
        open_payload_from(too_long.data(), too_long.size());
        wchar_t guarded[entry_name_capacity];
        read_entry_name(guarded);
        std::exit(0);
      },
      testing::ExitedWithCode(2), "^Error, couldn't decode attached data\\.\n$");
}

}  // namespace
