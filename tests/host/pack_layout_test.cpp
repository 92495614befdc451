// What pack writes: the exact layout of the attached data, the order of its entries, the same
// bytes for the same tree, and no output at all when writing fails.
#include <sys/stat.h>
#include <unistd.h>

#define ZSTD_STATIC_LINKING_ONLY  // for the frame header's fields
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zstd.h>

#include <filesystem>
#include <set>

#include "base/onefile_error.h"
#include "files/app_collector.h"
#include "files/attached_data_writer.h"
#include "test_support.h"
#include "zstd_frames.h"

namespace onefile::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test_encoder::attached_data_parts;
using test_encoder::decode_entry_stream;
using test_encoder::entry_stream_of;
using test_encoder::split_attached_data;
using test_encoder::test_entry;

// The fastest level, where a test does not care about the ratio.
constexpr int quick_level = 1;

std::string pack(const std::string& app_dir, const std::string& main_module, const std::string& output,
                 unsigned threads = 1, int level = quick_level) {
  PackSettings settings;
  settings.compression_level = level;
  settings.worker_threads = threads;
  write_attached_data(collect_application(app_dir, main_module), output, settings);
  return read_file(output);
}

TEST(PackLayout, HeaderFramePaddingTrailerAndEntryStreamAreExact) {
  const TempDir dir;
  // Odd sizes put later names and size fields at odd offsets of the stream.
  write_file(dir / "app/sub/inner.bin", "1234567");
  write_file(dir / "app/app.dll", std::string("MZ\x90\0\x03", 5));
  write_file(dir / "app/b.txt", "bee");
  write_file(dir / "app/A.txt", "a");
  write_file(dir / "app/sub/deeper/empty.dat", "");

  const std::string data = pack(dir / "app", "sub/inner.bin", dir / "out.bin");
  const attached_data_parts parts = split_attached_data(data);

  // Literal bytes and sizes: the format checked on its own, not through the shared constants.
  EXPECT_EQ(parts.header, "KAY");
  EXPECT_EQ(parts.frame.substr(0, 4), "\x28\xB5\x2F\xFD");
  EXPECT_EQ(parts.trailer_offset % 8, 0u);
  EXPECT_LT(parts.padding.size(), 8u);
  EXPECT_EQ(parts.padding, std::string(parts.padding.size(), '\0'));
  EXPECT_EQ(parts.trailer, parts.trailer_offset);
  EXPECT_EQ(data.size(), 3 + parts.frame.size() + parts.padding.size() + 8);

  ZSTD_frameHeader header;
  ASSERT_EQ(ZSTD_getFrameHeader(&header, parts.frame.data(), parts.frame.size()), 0u);
  EXPECT_TRUE(header.checksumFlag);
  EXPECT_LE(header.windowSize, 1ULL << 27);
  EXPECT_EQ(header.frameContentSize, parts.stream.size());

  // Main module first, named as given but with a backslash; the rest in UTF-16 order.
  const std::string expected_stream = entry_stream_of({{u"sub\\inner.bin", "1234567"},
                                                           {u"A.txt", "a"},
                                                           {u"app.dll", std::string("MZ\x90\0\x03", 5)},
                                                           {u"b.txt", "bee"},
                                                           {u"sub\\deeper\\empty.dat", ""}});
  EXPECT_EQ(parts.stream, expected_stream);
}

TEST(PackLayout, PaddingTakesEveryLengthFromZeroToSeven) {
  const TempDir dir;
  std::set<std::size_t> paddings_seen;
  // Incompressible content grows the frame byte by byte, so its end meets every residue.
  for (std::size_t size = 0; size < 48; ++size) {
    write_file(dir / "app/main.dll", random_bytes(size, static_cast<unsigned>(size)));
    const attached_data_parts parts = split_attached_data(pack(dir / "app", "main.dll", dir / "out.bin"));
    ASSERT_EQ(parts.trailer, parts.trailer_offset) << "content size " << size;
    ASSERT_EQ((3 + parts.frame.size() + parts.padding.size()) % 8, 0u) << "content size " << size;
    ASSERT_EQ(parts.padding, std::string(parts.padding.size(), '\0'));
    paddings_seen.insert(parts.padding.size());
  }
  EXPECT_THAT(paddings_seen, ElementsAre(0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u));
}

TEST(PackLayout, NamesAreOrderedByUtf16UnitsAndEncodedAsUtf16) {
  const TempDir dir;
  // In UTF-8 byte order U+FF21 would come before U+1F600; in UTF-16 the surrogate pair
  // (D83D DE00) comes first.
  for (const char* name : {"\xEF\xBC\xA1.txt", "\xF0\x9F\x98\x80.txt", "\xC3\xA9.txt", "z.txt", "main.dll"})
    write_file(dir / ("app/" + std::string(name)), name);

  const attached_data_parts parts = split_attached_data(pack(dir / "app", "main.dll", dir / "out.bin"));
  std::vector<std::u16string> names;
  for (const test_entry& entry : decode_entry_stream(parts.stream)) names.push_back(entry.name);
  EXPECT_THAT(names, ElementsAre(u"main.dll", u"z.txt", u"\u00E9.txt", u"\U0001F600.txt", u"\uFF21.txt"));
}

TEST(PackLayout, FollowsSymlinksToFilesAndDirectories) {
  const TempDir dir;
  write_file(dir / "app/main.dll", "main");
  write_file(dir / "elsewhere/lib/data.bin", "outside the tree");
  require_fixture(::symlink((dir / "elsewhere/lib").c_str(), (dir / "app/lib").c_str()) == 0, "make a symlink");
  require_fixture(::symlink("main.dll", (dir / "app/alias.dll").c_str()) == 0, "make a symlink");

  const attached_data_parts parts = split_attached_data(pack(dir / "app", "main.dll", dir / "out.bin"));
  EXPECT_THAT(decode_entry_stream(parts.stream),
              ElementsAre(test_entry{u"main.dll", "main"}, test_entry{u"alias.dll", "main"},
                          test_entry{u"lib\\data.bin", "outside the tree"}));
}

// A tree big enough that zstd cuts the frame into several jobs for its worker threads.
void write_multi_job_tree(const std::string& app, bool reverse_creation_order) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"main.dll", compressible_text(3 << 20, 1)},
      {"data/one.bin", compressible_text(2 << 20, 2)},
      {"data/two.bin", random_bytes(1 << 20, 3)},
      {"readme.txt", "read me"},
  };
  if (reverse_creation_order) std::reverse(files.begin(), files.end());
  for (const auto& [name, content] : files) write_file(app + "/" + name, content);
}

TEST(PackLayout, SameTreeGivesSameBytesForAnyThreadCount) {
  const TempDir dir;
  write_multi_job_tree(dir / "app", false);
  // The same files made in another order in another place: directory order must not matter.
  write_multi_job_tree(dir / "copy/app", true);
  constexpr int level = 3;

  const std::string reference = pack(dir / "app", "main.dll", dir / "one.bin", 1, level);
  EXPECT_EQ(pack(dir / "app", "main.dll", dir / "again.bin", 1, level), reference);
  EXPECT_EQ(pack(dir / "copy/app", "main.dll", dir / "copy.bin", 1, level), reference);
  for (const unsigned threads : {2u, 3u, 8u})
    EXPECT_EQ(pack(dir / "app", "main.dll", dir / "threads.bin", threads, level), reference)
        << threads << " threads";
}

// The writer's reports of the compressor's progress, collected by a callback.
class PackProgress : public ::testing::Test {
 protected:
  std::vector<CompressionProgress> pack_reporting(int level, unsigned threads) {
    entries_ = collect_application(dir_ / "app", "main.dll");
    std::vector<CompressionProgress> reports;
    PackSettings settings;
    settings.compression_level = level;
    settings.worker_threads = threads;
    settings.progress = [&](const CompressionProgress& progress) { reports.push_back(progress); };
    write_attached_data(entries_, dir_ / "out.bin", settings);
    return reports;
  }

  TempDir dir_;
  std::vector<SourceEntry> entries_;
};

TEST_F(PackProgress, RisesToTheWholeStreamAndTheWholeFrame) {
  write_file(dir_ / "app/main.dll", random_bytes(3 << 20, 7));
  write_file(dir_ / "app/b.txt", "b");
  for (const unsigned threads : {1u, 2u}) {
    const std::vector<CompressionProgress> reports = pack_reporting(quick_level, threads);
    const attached_data_parts parts = split_attached_data(read_file(dir_ / "out.bin"));
    const std::uint64_t stream_length = parts.stream.size();
    EXPECT_EQ(entry_stream_length(entries_), stream_length);
    ASSERT_GT(reports.size(), 3u) << "a 3 MiB file is handed over in several chunks";
    for (std::size_t i = 0; i < reports.size(); ++i) {
      const CompressionProgress& report = reports[i];
      EXPECT_EQ(report.total, stream_length);
      EXPECT_LE(report.consumed, report.ingested) << "report " << i;
      if (i == 0) continue;
      EXPECT_GE(report.ingested, reports[i - 1].ingested) << "report " << i;
      EXPECT_GE(report.consumed, reports[i - 1].consumed) << "report " << i;
      EXPECT_GE(report.produced, reports[i - 1].produced) << "report " << i;
    }
    EXPECT_EQ(reports.back().ingested, stream_length);
    EXPECT_EQ(reports.back().consumed, stream_length);
    EXPECT_EQ(reports.back().produced, parts.frame.size()) << threads << " threads";
  }
}

// What the bar shows follows the compressor, not the reader: a 2 MiB entry stream is less than
// one job of the workers, so zstd takes all of it in (the whole file is read) before a worker
// compresses anything, and then compresses it at level 19 in four steps of 512 KiB while the
// writer finishes the frame. The reports in that phase must show the compressor's consumption
// rising step by step to the end, where counting bytes read would stand at 100 % all along.
TEST_F(PackProgress, FollowsTheCompressorLongAfterReadingEnded) {
  write_file(dir_ / "app/main.dll", compressible_text(2 << 20, 3));
  const std::vector<CompressionProgress> reports = pack_reporting(19, 1);
  ASSERT_FALSE(reports.empty());
  const std::uint64_t total = reports.back().total;

  std::set<std::uint64_t> consumed_after_reading;
  for (const CompressionProgress& report : reports)
    if (report.ingested == total) consumed_after_reading.insert(report.consumed);
  ASSERT_FALSE(consumed_after_reading.empty()) << "no report after the whole stream was read";
  EXPECT_EQ(*consumed_after_reading.begin(), 0u) << "compression had begun before reading ended";
  EXPECT_EQ(*consumed_after_reading.rbegin(), total);
  // 0, the end, and steps between them: at least two of the three between are seen even when
  // this thread is slow to wake while the worker goes on.
  EXPECT_GE(consumed_after_reading.size(), 4u);
}

// After a failed write the output directory holds exactly what it held before.
class PackFailedWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_ / "app/main.dll", random_bytes(2 << 20, 9));
    write_file(dir_ / "app/sub/data.bin", "data");
    write_file(dir_ / "out/previous.bin", "an earlier build");
    entries_ = collect_application(dir_ / "app", "main.dll");
    settings_.compression_level = quick_level;
  }

  void expect_failure_leaves_output_alone(const std::string& message) {
    try {
      write_attached_data(entries_, dir_ / "out/previous.bin", settings_);
      ADD_FAILURE() << "the write succeeded";
    } catch (const OnefileError& error) {
      EXPECT_THAT(error.what(), HasSubstr(message));
    }
    EXPECT_THAT(tree_listing(dir_ / "out"), ElementsAre("previous.bin"));
    EXPECT_EQ(read_file(dir_ / "out/previous.bin"), "an earlier build");
  }

  TempDir dir_;
  std::vector<SourceEntry> entries_;
  PackSettings settings_;
};

TEST_F(PackFailedWrite, ProgressCallbackThrowing) {
  settings_.progress = [](const CompressionProgress& progress) {
    if (progress.ingested > 0) throw OnefileError("interrupted");
  };
  expect_failure_leaves_output_alone("interrupted");
}

TEST_F(PackFailedWrite, NoWorkerThreads) {
  settings_.worker_threads = 0;
  expect_failure_leaves_output_alone("0 worker threads are outside 1..");
}

TEST_F(PackFailedWrite, LevelOutOfRange) {
  settings_.compression_level = 0;
  expect_failure_leaves_output_alone("compression level 0 is outside 1..");
}

// The tree changing between collecting it and packing it.
struct TreeChange {
  const char* description;
  void (*apply)(const std::string& app);
  const char* message;

  friend void PrintTo(const TreeChange& value, std::ostream* out) { *out << value.description; }
};

class PackChangedTree : public PackFailedWrite, public ::testing::WithParamInterface<TreeChange> {};

TEST_P(PackChangedTree, IsRefused) {
  GetParam().apply(dir_ / "app");
  expect_failure_leaves_output_alone(GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    AfterCollecting, PackChangedTree,
    ::testing::Values(
        TreeChange{"FileRemoved",
                   [](const std::string& app) { std::filesystem::remove(app + "/sub/data.bin"); },
                   "sub/data.bin' vanished while packing"},
        TreeChange{"DirectoryRemoved",
                   [](const std::string& app) { std::filesystem::remove_all(app + "/sub"); },
                   "sub/data.bin' vanished while packing"},
        TreeChange{"FileShrank", [](const std::string& app) { write_file(app + "/main.dll", "short"); },
                   "main.dll' shrank while packing"},
        TreeChange{"FileGrew", [](const std::string& app) { write_file(app + "/sub/data.bin", "more data"); },
                   "sub/data.bin' grew while packing"},
        TreeChange{"FileBecameFifo",
                   [](const std::string& app) {
                     std::filesystem::remove(app + "/sub/data.bin");
                     require_fixture(::mkfifo((app + "/sub/data.bin").c_str(), 0600) == 0, "make a fifo");
                   },
                   "sub/data.bin' is no longer a regular file"}),
    [](const ::testing::TestParamInfo<TreeChange>& info) { return info.param.description; });

}  // namespace
}  // namespace onefile::test
