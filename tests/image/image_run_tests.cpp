// The launcher image at work: the main module runs on the child's main thread with the image's
// full stack reservation, and the configured texts reach the path spec.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "image_file.h"
#include "process_runner.h"

namespace {

// The value printed after `label` on its own line of `output`, or "" when there is none.
std::string printed(const std::string& output, const std::string& label) {
  const std::size_t at = output.find(label + ": ");
  if (at == std::string::npos) return {};
  const std::size_t start = at + label.size() + 2;
  return output.substr(start, output.find_first_of("\r\n", start) - start);
}

process_result run_probe(const probe_image& probe, std::size_t depth) {
  const std::wstring image = probe_image_path(probe);
  return run_process(image, join_command_line({image, std::to_wstring(depth)}));
}

class ImageRun : public ::testing::TestWithParam<probe_image> {};

TEST_P(ImageRun, MainModuleRecursesNineMegabytesDeepOnTheChildsMainThread) {
  // The default 1 MB reservation would overflow long before this depth.
  constexpr std::size_t nine_megabytes = 9 * 1000 * 1000;
  const process_result run = run_probe(GetParam(), nine_megabytes);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0u) << run.out << run.err;
  // Wine adds a few pages of its own to the thread's reservation; Windows gives it as it is.
  EXPECT_GE(std::stoull("0" + printed(run.out, "stack reserve")), 0x968000u) << run.out;
  EXPECT_GE(std::stoull("0" + printed(run.out, "reached")), nine_megabytes) << run.out;
}

TEST_P(ImageRun, ConfiguredTextsReachThePathSpec) {
  const process_result run = run_probe(GetParam(), 0);
  ASSERT_EQ(run.exit_code, 0u) << run.out << run.err;
  const std::string module = printed(run.out, "main module");
  EXPECT_NE(module.find("\\probe_Zobrin Test Works_Image Probe_4.3.2.1_4.3.2.1_4.3.2.1_"), std::string::npos)
      << module;
}

INSTANTIATE_TEST_SUITE_P(EachSubsystem, ImageRun, testing::ValuesIn(probe_images), probe_image_test_name);

}  // namespace
