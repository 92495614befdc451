// What a run removes at its clean-up: the unpack records what it creates, and the clean-up
// removes that and nothing else.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "attached_data_encoder.h"
#include "files/directories.h"
#include "files/run_record.h"
#include "parent/cleanup.h"
#include "paths/target_directory.h"
#include "payload/payload_reader.h"
#include "payload/unpack.h"
#include "process_runner.h"
#include "test_files.h"

namespace {

// The application's files, as a fixed path spec would unpack them into a directory that holds
// the user's files too.
const test_encoder::bytes& application() {
  static const test_encoder::bytes blob = test_encoder::attached_data_of_stream(
      test_encoder::entry_stream()
          .entry(u"main.dll", "M")
          .entry(u"top.txt", "t")
          .entry(u"data\\shared.txt", "s")
          .entry(u"data\\nested\\deep\\inner.txt", "i")
          .end()
          .data());
  return blob;
}

// Unpacks the application into `target` as the run sequence does, lets "the application"
// write a file of its own into the target directory and one into a directory the run created,
// then cleans up as the parent does at the end.
void run_and_clean_up(const std::wstring& target) {
  run_record record(target.c_str());
  directory_maker directories(find_home_directory);
  cleanup_record.store(&record);
  {
    payload_reader reader(reinterpret_cast<const unsigned char*>(application().data()), application().size());
    unpack_counts counts;
    static unpack_scratch scratch;
    ASSERT_FALSE(unpack_entries(reader, {directories, record}, counts, scratch).happened());
  }
  write_file(target + L"\\made by the application.txt", "a");
  write_file(target + L"\\data\\nested\\made by the application.txt", "a");
  cleanup_target(0);
  cleanup_record.store(nullptr);
}

// A fixed spec names a directory that exists and holds the user's files: the clean-up removes
// exactly what the unpack wrote and the directories it created (with everything in them), and
// leaves the user's files, the directories that were there before and what the application
// wrote outside the run's directories.
TEST(RunRecord, AnExistingTargetKeepsEverythingTheRunDidNotWrite) {
  const std::wstring target = per_test_directory() + L"\\fixed";
  remove_tree(target);
  CreateDirectoryW(target.c_str(), nullptr);
  CreateDirectoryW((target + L"\\data").c_str(), nullptr);
  write_file(target + L"\\user.txt", "the user's");
  write_file(target + L"\\data\\user.txt", "the user's too");

  run_and_clean_up(target);

  const std::vector<std::wstring> left = {L"data\\user.txt", L"made by the application.txt", L"user.txt"};
  EXPECT_EQ(files_below(target), left);
  EXPECT_EQ(read_file(target + L"\\user.txt"), "the user's");
  EXPECT_EQ(read_file(target + L"\\data\\user.txt"), "the user's too");
  EXPECT_FALSE(directory_exists(target + L"\\data\\nested"));
  remove_tree(target);
}

// The default spec: the run creates the target directory and removes it whole. Directories the
// run created above it stay: another run may be creating its own target beside this one.
TEST(RunRecord, ATargetTheRunCreatedGoesWholeAndItsNewParentsStay) {
  const std::wstring base = per_test_directory();
  remove_tree(base + L"\\made");
  const std::wstring target = base + L"\\made\\for\\target";

  run_and_clean_up(target);

  EXPECT_FALSE(directory_exists(target));
  EXPECT_TRUE(directory_exists(base + L"\\made\\for"));
  remove_tree(base + L"\\made");
}

// The clean-up may read the record from the console handler's thread while the main thread is
// still recording: every path it sees is whole, in creation order, and none is lost.
constexpr int recorded_paths = 20000;
const std::wstring unrecorded_target = L"C:\\existing target";  // never created: every path is recorded

std::wstring path_number(int i) {
  return unrecorded_target + L"\\file " + std::to_wstring(i) + L" " + std::wstring(i % 97, L'x');
}

// How one visit went: the paths seen so far, and whether each was the expected one.
struct visit_check {
  int seen = 0;
  bool whole = true;
};

TEST(RunRecord, IsReadWholeWhileItIsWritten) {
  run_record record(unrecorded_target.c_str());
  std::thread writer([&] {
    for (int i = 0; i < recorded_paths; ++i) record.file_written(path_number(i).c_str());
  });
  visit_check last;
  while (last.seen < recorded_paths && last.whole) {
    visit_check now;
    record.visit_outputs(
        [](const wchar_t* path, void* context) {
          auto& check = *static_cast<visit_check*>(context);
          check.whole = check.whole && path_number(check.seen) == path;
          ++check.seen;
        },
        &now);
    if (now.seen < last.seen) now.whole = false;
    last = now;
  }
  writer.join();
  EXPECT_TRUE(last.whole);
  EXPECT_EQ(last.seen, recorded_paths);
}

}  // namespace
