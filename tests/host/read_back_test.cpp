// list, extract and verify: on packed files, bare or embedded in a larger image, and on
// damaged or crafted attached data that they must refuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "onefile_format.h"
#include "test_support.h"
#include "zstd_frames.h"

namespace onefile::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using test_encoder::attached_data;
using test_encoder::compress_frame;
using test_encoder::compressed_attached_data;
using test_encoder::entry_stream_of;
using test_encoder::frame_options;
using test_encoder::split_attached_data;
using test_encoder::u16;

// Bytes before the attached data in an image: an odd count, so that nothing depends on the
// attached data starting at an aligned offset.
constexpr std::size_t image_prefix_size = 1001;

// Puts `data` inside image-like surroundings, after a false start: the header and zstd magic
// followed by bytes that are no zstd frame.
std::string embed_in_image(const std::string& data) {
  // The 100 filler bytes after the header and zstd magic cannot start a frame, so the verify
  // test's offset check passes only if the tool moves past this first match and keeps searching.
  const std::string false_start =
      std::string(reinterpret_cast<const char*>(onefile_format::attached_data_header),
                  onefile_format::attached_data_header_size) +
      std::string(reinterpret_cast<const char*>(onefile_format::zstd_frame_magic), sizeof onefile_format::zstd_frame_magic) +
      std::string(100, '\xEE');
  // Layout: 1001 random bytes, the false start, the packed data, then 333 more random bytes, so
  // the attached data is neither at the start nor at the end of the file.
  return random_bytes(image_prefix_size, 1) + false_start + data + random_bytes(333, 2);
}

// 107 is the false start's length, its header and zstd magic plus the 100 filler bytes, so this is
// where the real attached data begins.
constexpr std::size_t embedded_offset = image_prefix_size + 107;

// One way of handing the packed file to the tool: `wrap` turns the packed bytes into the file's
// content, and `offset` is where verify must report the attached data.
struct Container {
  const char* description;
  std::function<std::string(const std::string&)> wrap;
  std::size_t offset;

  // Names the parameter by its description in failure messages, not by a dump of its fields.
  friend void PrintTo(const Container& value, std::ostream* out) { *out << value.description; }
};

class ReadBack : public ::testing::TestWithParam<Container> {
 protected:
  // Packs a three-file tree with the tool itself, then writes it through this case's wrapper;
  // every test then reads only `file_`. The ASSERT stops the test early, because without a packed
  // file nothing after it means anything.
  void SetUp() override {
    write_file(dir_ / "app/main.dll", std::string("MZ\x90\0\x03", 5));
    write_file(dir_ / "app/notes.txt", "notes");
    // 200000 random bytes do not compress; with the two 5-byte files this gives the 200010 content
    // bytes verify reports.
    write_file(dir_ / "app/sub/data.bin", random_bytes(200000, 3));
    const ToolRun packed = run_tool({"pack", dir_ / "app", "--main", "main.dll", "-o", dir_ / "packed.bin"});
    ASSERT_EQ(packed.exit_status, 0) << packed.err;
    file_ = dir_ / "file.bin";
    write_file(file_, GetParam().wrap(read_file(dir_ / "packed.bin")));
  }

  TempDir dir_;
  std::string file_;
};

TEST_P(ReadBack, ListShowsSizesAndNamesMainFirst) {
  const ToolRun run = run_tool({"list", file_});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // Sizes are right-aligned in a 12-character field, and the subdirectory is shown with a
  // backslash separator.
  EXPECT_EQ(run.out,
            "           5  main.dll\n"
            "           5  notes.txt\n"
            "      200000  sub\\data.bin\n");
  EXPECT_EQ(run.err, "");
}

TEST_P(ReadBack, VerifyFindsItSound) {
  const ToolRun run = run_tool({"verify", file_});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // Neither wrapper changes the packed bytes, so the attached data's length is the packed file's
  // size; its offset is 0 when bare and 1001 + 107 = 1108 when embedded.
  const std::size_t length = read_file(dir_ / "packed.bin").size();
  EXPECT_EQ(run.out, file_ + ": sound, 3 entries, 200010 bytes of content, attached data of " +
                         std::to_string(length) + " bytes at offset " + std::to_string(GetParam().offset) +
                         "\n");
}

TEST_P(ReadBack, ExtractRecreatesTheTree) {
  // The target `out/nested` does not exist yet, so extract has to create both levels.
  const ToolRun run = run_tool({"extract", file_, dir_ / "out/nested"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // On the host, `tree_listing` shows the subdirectory with '/', while list showed it with a
  // backslash.
  EXPECT_THAT(tree_listing(dir_ / "out/nested"), ElementsAre("main.dll", "notes.txt", "sub", "sub/data.bin"));
  for (const char* name : {"main.dll", "notes.txt", "sub/data.bin"})
    EXPECT_EQ(read_file(dir_ / ("out/nested/" + std::string(name))),
              read_file(dir_ / ("app/" + std::string(name))))
        << name;
}

// The name generator turns each description into a test name such as
// Containers/ReadBack.VerifyFindsItSound/Bare.
INSTANTIATE_TEST_SUITE_P(Containers, ReadBack,
                         ::testing::Values(Container{"Bare", [](const std::string& data) { return data; }, 0},
                                           Container{"EmbeddedInImage", embed_in_image, embedded_offset}),
                         [](const ::testing::TestParamInfo<Container>& info) {
                           return info.param.description;
                         });

// Attached data with one complete entry, whose content zstd cannot compress and so stores as
// it is: a flipped content byte then decodes fine and only the checksum can catch it.
std::string stored_content_data() { return compressed_attached_data({{u"main.dll", random_bytes(4096, 4)}}); }

std::string with_byte_flipped(std::string data, std::size_t at) {
  // XOR with 0x40 always changes the byte and keeps the length, so only the content differs.
  data[at] = static_cast<char>(data[at] ^ 0x40);
  return data;
}

// Attached data with at least one byte of padding before the trailer.
std::string padded_data() {
  // Tries content sizes 1, 2, 3 and so on, and returns the first attached data whose split shows
  // padding.
  for (std::size_t size = 1;; ++size) {
    const std::string data = compressed_attached_data({{u"main.dll", std::string(size, 'x')}});
    if (!split_attached_data(data).padding.empty()) return data;
  }
}

// Wraps a hand-made entry stream in one frame, so that tests can build streams the packer itself
// never writes.
std::string with_stream(const std::string& stream, const frame_options& options = {}) {
  return attached_data(compress_frame(stream, options));
}

// One refusal case: `make_file` builds the whole file, and `message` is a substring that the error
// must contain.
struct Damage {
  const char* description;
  std::function<std::string()> make_file;
  std::string message;

  friend void PrintTo(const Damage& value, std::ostream* out) { *out << value.description; }
};

std::vector<Damage> damages() {
  const std::string main_entry = entry_stream_of({{u"main.dll", "MZ"}});
  // Cutting the last two bytes is taken to remove the end marker, as the NoEndMarker message
  // expects.
  const std::string without_end_marker = main_entry.substr(0, main_entry.size() - 2);
  return {
      {"FlippedContentByte", [] { return with_byte_flipped(stored_content_data(), 2000); }, "checksum"},
      {"FlippedChecksumByte",
       [] {
         const std::string data = stored_content_data();
         // Header size plus frame size minus one is the frame's last byte, which ends zstd's
         // content checksum.
         return with_byte_flipped(data, onefile_format::attached_data_header_size + split_attached_data(data).frame.size() - 1);
       },
       "checksum"},
      {"FlippedByteInImage", [] { return embed_in_image(with_byte_flipped(stored_content_data(), 2000)); },
       "checksum"},
      {"CutInsideFrame", [] { return stored_content_data().substr(0, 2000); },
       "the zstd frame is damaged or cut short"},
      {"CutInsideTrailer",
       [] {
         const std::string data = stored_content_data();
         // Cutting 3 bytes leaves the zstd frame whole and shortens only what follows it.
         return data.substr(0, data.size() - 3);
       },
       "the attached data is cut short after its zstd frame"},
      {"WrongTrailer",
       [] {
         std::string data = stored_content_data();
         // Adds 8 to a byte near the end while the frame and its checksum stay untouched.
         data[data.size() - 8] = static_cast<char>(data[data.size() - 8] + 8);
         return data;
       },
       "the trailer holds"},
      {"NonZeroPadding",
       [] {
         std::string data = padded_data();
         // With the trailer taken as the last eight bytes, index size - 9 is the last padding
         // byte, and padded_data guarantees there is one.
         data[data.size() - 9] = '\x01';
         return data;
       },
       "the padding after the zstd frame is not all zero bytes"},
      {"NoChecksum",
       [=] {
         // Without a checksum, a stored content byte could change unnoticed, so the tool has to
         // refuse the frame outright.
         frame_options without_checksum;
         without_checksum.checksum = false;
         return with_stream(main_entry, without_checksum);
       },
       "the zstd frame carries no content checksum"},
      {"WindowTooLarge",
       [=] {
         frame_options large_window;
         large_window.content_size = false;  // else zstd shrinks the window to the content
         // One log above the limit; the expected message reports this window as 268435456 bytes.
         large_window.window_log = onefile_format::max_window_log + 1;
         return with_stream(main_entry, large_window);
       },
       "needs a window of 268435456 bytes"},
      {"NoEntries", [] { return with_stream(entry_stream_of({})); }, "holds no entries"},
      {"DataAfterEndMarker", [=] { return with_stream(main_entry + "x"); },
       "data after the entry stream's end marker"},
      {"NoEndMarker", [=] { return with_stream(without_end_marker); }, "the entry stream ends inside a name"},
      {"CutInsideSizeField", [] { return with_stream(std::string("a\0\0\0\x05\0", 6)); },
       "ends inside a size field"},
      {"CutInsideContent",
       [=] { return with_stream(without_end_marker.substr(0, without_end_marker.size() - 1)); },
       "entry 'main.dll': the entry stream ends inside its content"},
      {"NameTooLong",
       [] {
         // One unit over `max_name_units`: the shortest name that must be refused.
         return with_stream(entry_stream_of({{std::u16string(onefile_format::max_name_units + 1, u'n'), ""}}));
       },
       "the name is longer than 1023 UTF-16 units"},
      {"NameWithUnpairedSurrogate",
       [] {
         // 0xD800 is a high surrogate, and here it is followed by '.' rather than a low surrogate.
         return with_stream(entry_stream_of({{u"a\xD800.dll", ""}}));
       },
       "the name is not valid UTF-16"},
      {"NamesDifferingInCase",
       [] {
         // The two names are equal once case is ignored, so a file system that ignores case would
         // store them as one file.
         return with_stream(entry_stream_of({{u"a.dll", ""}, {u"A.DLL", ""}}));
       },
       "entry names clash: 'a.dll' and 'A.DLL' differ only in case"},
      {"NotAttachedData", [] { return random_bytes(5000, 5); }, "no attached data found"},
      {"EmptyFile", [] { return std::string(); }, "no attached data found"},
  };
}

class ReadBackDamaged : public ::testing::TestWithParam<Damage> {};

// Each command must exit with 1, print its error after the tool name and the file path, and write
// nothing to stdout, so list never shows a partial listing.
TEST_P(ReadBackDamaged, IsRefusedByVerifyAndList) {
  const TempDir dir;
  const std::string file = dir / "damaged.bin";
  write_file(file, GetParam().make_file());

  for (const char* command : {"verify", "list"}) {
    const ToolRun run = run_tool({command, file});
    EXPECT_EQ(run.exit_status, 1) << command;
    EXPECT_THAT(run.err, StartsWith("zobrin-onefile: error: " + file + ": ")) << command;
    EXPECT_THAT(run.err, HasSubstr(GetParam().message)) << command;
    EXPECT_EQ(run.out, "") << command;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadBackDamaged, ::testing::ValuesIn(damages()),
                         [](const ::testing::TestParamInfo<Damage>& info) { return info.param.description; });

TEST(ReadBackFile, MissingFileIsRefused) {
  const TempDir dir;
  const ToolRun run = run_tool({"verify", dir / "missing.bin"});
  EXPECT_EQ(run.exit_status, 1);
  // The message names the path and the system's reason.
  EXPECT_THAT(run.err, HasSubstr("cannot open '" + (dir / "missing.bin") + "': No such file or directory"));
}

// Names that would put a file outside the target directory, or somewhere else than they seem.
struct EscapingName {
  const char* description;
  std::u16string name;
  std::string message;

  friend void PrintTo(const EscapingName& value, std::ostream* out) { *out << value.description; }
};

// The fixture owns `dir_` so the test can list everything in it afterwards, not only inside the
// target.
class ExtractEscape : public ::testing::TestWithParam<EscapingName> {
 protected:
  TempDir dir_;
};

TEST_P(ExtractEscape, IsRefusedAndWritesNothingOutsideTheTarget) {
  const std::string file = dir_ / "crafted.bin";
  // `main.dll` comes first, so it is written before extract reaches the crafted name.
  write_file(file, compressed_attached_data({{u"main.dll", "MZ"}, {GetParam().name, "escaped"}}));

  // The target is two levels down and does not exist yet, so `x` and `x/target` are the
  // directories extract creates.
  const ToolRun run = run_tool({"extract", file, dir_ / "x/target"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr(GetParam().message));
  // Entries before the refused one stay written.
  EXPECT_THAT(tree_listing(dir_.path()), ElementsAre("crafted.bin", "x", "x/target", "x/target/main.dll"));
}

// The rules themselves are tested by a table in entry_name_test.cpp; here a relative and an
// absolute way out show that extract puts every name to them before it writes.
std::vector<EscapingName> escaping_names() {
  // The absolute name points into the scratch directory, so that a failing test writes nothing
  // outside it either.
  static const TempDir scratch;
  // The scratch directory is static, so it outlives both this list and every test that uses it.
  return {
      {"ParentLevelsInside", u"sub\\..\\..\\escaped", "the name has a '.' or '..' level"},
      {"AbsoluteSlash", u16(scratch / "escaped"), "the name is absolute"},
  };
}

INSTANTIATE_TEST_SUITE_P(Names, ExtractEscape, ::testing::ValuesIn(escaping_names()),
                         [](const ::testing::TestParamInfo<EscapingName>& info) {
                           return info.param.description;
                         });

// A link planted at `target/sub` points outside; extracting `sub\planted.txt` must refuse to open
// the directory through it and leave `outside` empty.
TEST(ExtractSymlinks, AreNotFollowedInsideTheTarget) {
  const TempDir dir;
  const std::string file = dir / "crafted.bin";
  write_file(file, compressed_attached_data({{u"main.dll", "MZ"}, {u"sub\\planted.txt", "planted"}}));
  std::filesystem::create_directories(dir / "target");
  std::filesystem::create_directories(dir / "outside");
  // ASSERT, because without the planted link the test would prove nothing.
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "target/sub").c_str()), 0);

  const ToolRun run = run_tool({"extract", file, dir / "target"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr("cannot open directory '" + (dir / "target/sub") + "'"));
  EXPECT_THAT(tree_listing(dir / "outside"), ElementsAre());
}

// Files are created new: a name that is taken, by a file or by a link (even one that leads
// nowhere), is refused, and nothing is written into or through it.
TEST(ExtractSymlinks, ATakenFileNameIsRefusedNeverWrittenThrough) {
  const TempDir dir;
  const std::string file = dir / "crafted.bin";
  write_file(file, compressed_attached_data({{u"main.dll", "MZ"}, {u"data.txt", "new"}}));
  write_file(dir / "outside.txt", "kept");
  // Each case has its own target directory, so one case's planted name cannot affect the next one.
  const struct {
    const char* what;
    std::string target;
    const char* plant;  // a link to this, or a file when null
  } cases[] = {
      {"an earlier extraction's file", dir / "again", nullptr},
      {"a link to a file outside", dir / "linked", "outside.txt"},
      {"a link that leads nowhere", dir / "dangling", "nowhere.txt"},
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(c.target);
    if (c.plant == nullptr)
      write_file(c.target + "/data.txt", "old");
    else
      ASSERT_EQ(::symlink((dir / c.plant).c_str(), (c.target + "/data.txt").c_str()), 0);
    // `main.dll` is written first, then `data.txt` meets the name that is already taken.
    const ToolRun run = run_tool({"extract", file, c.target});
    EXPECT_EQ(run.exit_status, 1) << c.what;
    EXPECT_THAT(run.err, HasSubstr("cannot create '" + c.target + "/data.txt': File exists")) << c.what;
  }
  // After the loop: the old file keeps its content, the link's target keeps its own, and the
  // dangling link's target was never created, so nothing was written through a link.
  EXPECT_EQ(read_file(dir / "again/data.txt"), "old");
  EXPECT_EQ(read_file(dir / "outside.txt"), "kept");
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.txt"));
}

}  // namespace
}  // namespace onefile::test
