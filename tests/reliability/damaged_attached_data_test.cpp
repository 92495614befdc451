// Launcher images whose attached data is damaged, run as a user would run them: each ends with
// the expected message, channel and status within a time limit, and never hangs. The damaged
// data is made at build time by host/make_damaged_blob.cpp; every image starts from the same
// small application whose main module is not a real DLL, so a run that decodes its whole entry
// stream is recognised by the child's "Error, load DLL.".
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "names_in.h"
#include "process_runner.h"
#include "test_files.h"

namespace {

constexpr DWORD time_limit_ms = 20000;

enum class channel { standard_output, standard_error };

struct damage_case {
  const char* name;        // image damaged_<name>.exe
  channel reported_on;
  const char* message;     // the start of the one line printed
  DWORD status;
};

const char* const header_message = "Error, couldn't find attached data header.";
const char* const decode_message = "Error, couldn't decode attached data.";
// The entry stream decoded completely: the parent unpacked it and started the child, which
// then refused the sample main module.
const char* const decoded_in_full = "Error, load DLL. ([Error 193]";

const damage_case damage_cases[] = {
    {"header_wrong", channel::standard_output, header_message, 2},
    // Cuts of the compressed data: the input ends while the reader still wants bytes.
    {"cut_after_header", channel::standard_output, decode_message, 2},
    {"cut_in_frame_header", channel::standard_output, decode_message, 2},
    {"cut_mid_block", channel::standard_output, decode_message, 2},
    // The frame's 4-byte checksum is missing, or half of it: every block decodes, and the
    // frame, decoded to its end after the end marker, does not end whole.
    {"cut_before_checksum", channel::standard_output, decode_message, 2},
    {"cut_in_checksum", channel::standard_output, decode_message, 2},
    // A frame written without a checksum, which the format allows, is whole without one.
    {"without_checksum", channel::standard_error, decoded_in_full, 2},
    // Valid frames over a cut entry stream: the decoded data ends inside a field.
    {"stream_cut_in_first_name", channel::standard_output, decode_message, 2},
    {"stream_cut_in_size", channel::standard_output, decode_message, 2},
    {"stream_cut_in_content", channel::standard_output, decode_message, 2},
    {"stream_cut_in_second_name", channel::standard_output, decode_message, 2},
    {"stream_without_end_marker", channel::standard_output, decode_message, 2},
    {"size_past_end", channel::standard_output, decode_message, 2},
    {"size_maximal", channel::standard_output, decode_message, 2},
    // Single bit flips; the frame carries a content checksum, so flipped content that still
    // decodes is caught when the last block is checked.
    {"flip_in_magic", channel::standard_output, decode_message, 2},
    {"flip_in_first_block_header", channel::standard_output, decode_message, 2},
    {"flip_mid_frame", channel::standard_output, decode_message, 2},
    {"flip_near_frame_end", channel::standard_output, decode_message, 2},
    {"flip_in_checksum", channel::standard_output, decode_message, 2},
    {"not_a_frame", channel::standard_output, decode_message, 2},
    {"needs_dictionary", channel::standard_output, decode_message, 2},
    {"window_over_limit", channel::standard_output, decode_message, 2},
};

void PrintTo(const damage_case& damage, std::ostream* out) { *out << damage.name; }

std::string without_carriage_returns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// Runs damaged_<name>.exe with its own temporary directory, so that whatever it leaves behind
// can be inspected and removed.
struct damaged_run {
  std::wstring temp;
  process_result result;
};

damaged_run run_damaged(const std::string& name) {
  damaged_run run;
  run.temp = make_scratch_directory(L"damaged-" + widen(name));
  process_options options;
  options.set_environment = {{L"TMP", run.temp}, {L"TEMP", run.temp}};
  options.time_limit_ms = time_limit_ms;
  const std::wstring image = own_directory() + L"\\damaged_" + widen(name) + L".exe";
  run.result = run_process(image, join_command_line({image}), options);
  return run;
}

class DamagedAttachedData : public testing::TestWithParam<damage_case> {};

TEST_P(DamagedAttachedData, EndsWithTheExpectedReportInTime) {
  const damage_case& expected = GetParam();
  const damaged_run run = run_damaged(expected.name);
  const process_result& result = run.result;
  remove_tree(run.temp);

  ASSERT_FALSE(result.timed_out) << "still running after " << time_limit_ms << " ms";
  EXPECT_EQ(result.exit_code, expected.status);
  const std::string reported = without_carriage_returns(
      expected.reported_on == channel::standard_output ? result.out : result.err);
  const std::string other = expected.reported_on == channel::standard_output ? result.err : result.out;
  EXPECT_EQ(reported.rfind(expected.message, 0), 0u) << "reported: " << reported;
  EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << "one line: " << reported;
  EXPECT_EQ(other, "");
}

INSTANTIATE_TEST_SUITE_P(EveryDamage, DamagedAttachedData, testing::ValuesIn(damage_cases),
                         [](const testing::TestParamInfo<damage_case>& info) { return std::string(info.param.name); });

// The header is checked before anything is created on disk.
TEST(DamagedAttachedDataLeftovers, WrongHeaderCreatesNothing) {
  const damaged_run run = run_damaged("header_wrong");
  const auto left = names_in(run.temp);
  remove_tree(run.temp);
  EXPECT_EQ(left.size(), 0u);
}

// A failure while unpacking leaves what was written: of the main module's 300,000 bytes only
// 100,000 are in the stream, so its file keeps the three whole 32,768-byte chunks read before
// the failing one.
TEST(DamagedAttachedDataLeftovers, CutContentLeavesTheWholeChunksWritten) {
  const damaged_run run = run_damaged("stream_cut_in_content");
  const auto left = files_below(run.temp);
  std::string main_module;
  if (left.size() == 1) main_module = read_file(run.temp + L"\\" + left[0]);
  remove_tree(run.temp);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(narrow(left[0]).substr(narrow(left[0]).find('\\') + 1), "main.dll");
  EXPECT_EQ(main_module.size(), 3u * 32768u);
}

}  // namespace
