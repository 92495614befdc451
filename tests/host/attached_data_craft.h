// Builds and takes apart attached data with libzstd directly, independent of the library under
// test: to check what the writer produced, and to craft data that the writer would never write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace onefile::test {

struct TestEntry {
  std::u16string name;
  std::string content;
};

bool operator==(const TestEntry& a, const TestEntry& b);

// The entry stream for `entries`, end marker included.
std::string encode_entry_stream(const std::vector<TestEntry>& entries);

// Parses an entry stream; fails the test unless it is complete, ends with its marker and has
// nothing after it.
std::vector<TestEntry> decode_entry_stream(const std::string& stream);

struct FrameOptions {
  bool checksum = true;
  int window_log = 0;              // 0: zstd's choice
  bool content_size_known = true;  // false leaves the window as large as window_log says
};

// One zstd frame holding `content`.
std::string compress_frame(const std::string& content, const FrameOptions& options = {});

// Wraps `frame` as attached data: header, frame, zero padding and trailer.
std::string wrap_frame(const std::string& frame);

// Attached data whose frame holds the entry stream of `entries`.
std::string make_attached_data(const std::vector<TestEntry>& entries);

// Attached data taken apart.
struct AttachedDataParts {
  std::string header;
  std::string frame;
  std::string padding;
  std::uint64_t trailer;
  std::uint64_t trailer_offset;  // where the trailer lies in the attached data
  std::string stream;            // the frame decoded
};

// Takes bare attached data apart; fails the test when the frame does not decode or the pieces
// do not fill `data` exactly.
AttachedDataParts split_attached_data(const std::string& data);

// A UTF-16 string from ASCII text.
std::u16string u16(const std::string& ascii);

}  // namespace onefile::test
