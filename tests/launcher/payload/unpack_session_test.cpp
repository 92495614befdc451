// The unpack session (payload/unpack_session.h) driven for real. Its step source is a frame of
// the test's own making: raw blocks, so that every decoding step is 128 KiB of the stream and
// the test knows which step holds which bytes (entry by entry, their offsets in the stream), and
// a checksum or a cut where the test wants one. The call table records the files' calls and
// holds one writer back. What is asserted: what the session counts (the splash's counter and a
// run's figures), the order in which writers take entries, what a held entry's lease keeps in
// the ring, what a failure at the frame's end leaves, and that no memory outlives an unpack;
// and, by a table, which paths an earlier entry's file may lie on (step_ring.h).
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "attached_data_encoder.h"
#include "files/directories.h"
#include "files/run_record.h"
#include "paths/target_directory.h"
#include "payload/payload_reader.h"
#include "payload/step_ring.h"
#include "payload/unpack_session.h"
#include "process_runner.h"
#include "stdout_on_stderr.h"
#include "test_files.h"
#include "win_override.h"

namespace {

constexpr std::uint64_t step = decode_buffer_size;

std::string pattern_of(std::size_t size, unsigned seed) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7 + i / 251 + seed * 13) & 0xFF);
  return content;
}

// An application and where each entry's content lies in its entry stream.
struct laid_out_application {
  std::vector<std::wstring> names;
  std::vector<std::string> contents;
  std::vector<std::uint64_t> offsets;
  test_encoder::bytes frame;  // raw blocks
  std::uint64_t total = 0;    // bytes of content

  test_encoder::bytes attached() const { return test_encoder::attached_data(frame); }
  int index_of(const std::wstring& name) const {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<int>(i);
    return -1;
  }
};

laid_out_application lay_out(const std::vector<std::pair<std::wstring, std::string>>& entries, bool checksum = false) {
  laid_out_application app;
  test_encoder::entry_stream stream;
  for (const auto& [name, content] : entries) {
    stream.entry(std::u16string(name.begin(), name.end()), content);
    app.names.push_back(name);
    app.contents.push_back(content);
    app.offsets.push_back(stream.size() - content.size());
    app.total += content.size();
  }
  test_encoder::raw_frame_options options;
  options.checksum = checksum;
  app.frame = test_encoder::raw_frame(stream.end().data(), options);
  return app;
}

// `count` entries of `size` bytes, after `first` when it is not empty.
laid_out_application many_of(std::size_t count, std::size_t size, const std::string& first = "",
                             bool checksum = false) {
  std::vector<std::pair<std::wstring, std::string>> entries;
  if (!first.empty()) entries.emplace_back(L"first.bin", first);
  for (std::size_t i = 0; i < count; ++i)
    entries.emplace_back((i % 3 == 0 ? L"" : L"sub\\") + std::to_wstring(i) + L".bin",
                         pattern_of(size + i, static_cast<unsigned>(i)));
  return lay_out(entries, checksum);
}

// Makes `leaf` below the test's directory the next target; it does not exist.
std::wstring fresh_target(const std::wstring& leaf) {
  const std::wstring target = per_test_directory() + L"\\" + leaf;
  remove_tree(target);
  return target;
}

// With this set the session gets no thread and unpacks sequentially.
std::atomic<bool> refuse_threads{false};

HANDLE WINAPI create_thread_unless_refused(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                           LPVOID parameter, DWORD flags, LPDWORD id) {
  if (!refuse_threads) return real_windows_api.CreateThread(security, stack, start, parameter, flags, id);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

// Unpacks `blob` below `target` with a session of its own and `writers` writers (0: without
// threads), as the run sequence does; returns what the session says of it, and its failure.
struct unpack_outcome {
  unpack_failure failure;
  unpack_figures figures;
  std::uint64_t counter;  // the splash's
};

unpack_outcome unpack_into(const test_encoder::bytes& blob, const std::wstring& target, std::size_t writers) {
  run_record record(target.c_str());
  directory_maker directories(find_home_directory);
  payload_reader reader(reinterpret_cast<const unsigned char*>(blob.data()), blob.size());
  refuse_threads = writers == 0;
  auto threads = override_win(win.CreateThread, create_thread_unless_refused);
  unpack_session session;
  const unpack_failure failure = session.unpack(reader, {directories, record}, writers);
  refuse_threads = false;
  return {failure, session.figures(), session.bytes_written().load()};
}

void expect_whole(const laid_out_application& app, const std::wstring& target, const std::string& context) {
  EXPECT_EQ(files_below(target).size(), app.names.size()) << context;
  for (std::size_t i = 0; i < app.names.size(); ++i)
    EXPECT_EQ(read_file(target + L"\\" + app.names[i]), app.contents[i]) << context << ": " << narrow(app.names[i]);
}

// ---------------------------------------------------------------------------------------------
// What the session counts.

TEST(UnpackSession, CountsEveryEntryAndByteAndUsesWritersOnlyInADirectoryItMade) {
  const laid_out_application app = many_of(40, 30000, pattern_of(300000, 99), true);
  for (const std::size_t writers : {0, 1, 2, 3}) {
    const std::string context = std::to_string(writers) + " writers";
    const std::wstring target = fresh_target(L"writers" + std::to_wstring(writers));
    const unpack_outcome outcome = unpack_into(app.attached(), target, writers);
    EXPECT_FALSE(outcome.failure.happened()) << context;
    EXPECT_EQ(outcome.counter, app.total) << context;
    EXPECT_EQ(outcome.figures.bytes, app.total) << context;
    EXPECT_EQ(outcome.figures.entries, app.names.size()) << context;
    EXPECT_EQ(outcome.figures.writers, writers >= 2 ? writers : 0) << context;
    expect_whole(app, target, context);
  }
  // In a directory that was there before, the walk writes every entry itself.
  const std::wstring existing = fresh_target(L"existing");
  CreateDirectoryW(existing.c_str(), nullptr);
  const unpack_outcome outcome = unpack_into(app.attached(), existing, 3);
  EXPECT_FALSE(outcome.failure.happened());
  EXPECT_EQ(outcome.figures.writers, 0u);
  EXPECT_EQ(outcome.counter, app.total);
  expect_whole(app, existing, "existing target");
}

// ---------------------------------------------------------------------------------------------
// One writer held at the first chunk of the first entry, until the others have stopped moving.

// What the test's calls saw, filled from every thread.
struct held_run {
  const laid_out_application* app = nullptr;
  std::wstring target;
  std::mutex lock;
  std::map<HANDLE, int> entry_of;                   // open files, by handle
  std::map<int, std::uint64_t> written;             // bytes written to each entry's file
  std::vector<std::pair<DWORD, int>> opens;         // thread and entry, until the first is released
  std::uint64_t furthest = 0;                       // the furthest stream offset written while held
  std::atomic<bool> holding{false};
  std::atomic<int> writes{0};
  HANDLE release = nullptr;
};

held_run* current = nullptr;

HANDLE WINAPI note_open(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                        DWORD flags, HANDLE model) {
  const HANDLE file = real_windows_api.CreateFileW(path, access, share, security, disposition, flags, model);
  const std::wstring name = std::wstring(path).substr(current->target.size() + 1);
  if (file != INVALID_HANDLE_VALUE) {
    const std::lock_guard<std::mutex> guard(current->lock);
    const int entry = current->app->index_of(name);
    current->entry_of[file] = entry;
    if (WaitForSingleObject(current->release, 0) == WAIT_TIMEOUT) current->opens.emplace_back(GetCurrentThreadId(), entry);
  }
  return file;
}

BOOL WINAPI hold_the_first_entry(HANDLE file, LPCVOID data, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
  int entry = 0;
  {
    const std::lock_guard<std::mutex> guard(current->lock);
    entry = current->entry_of[file];
  }
  if (entry == 0 && !current->holding.exchange(true)) WaitForSingleObject(current->release, 30000);
  const BOOL result = real_windows_api.WriteFile(file, data, size, done, overlapped);
  const std::lock_guard<std::mutex> guard(current->lock);
  current->written[entry] += size;
  const std::uint64_t end = current->app->offsets[entry] + current->written[entry];
  if (entry != 0 && current->holding && WaitForSingleObject(current->release, 0) == WAIT_TIMEOUT && end > current->furthest)
    current->furthest = end;
  ++current->writes;
  return result;
}

// Releases the held writer once nothing has been written for 300 ms.
void release_once_still(held_run& run) {
  while (!run.holding) Sleep(10);
  int seen = -1;
  for (int quiet = 0, rounds = 0; quiet < 6 && rounds < 400; ++rounds) {
    Sleep(50);
    const int now = run.writes;
    quiet = now == seen ? quiet + 1 : 0;
    seen = now;
  }
  const std::lock_guard<std::mutex> guard(run.lock);
  SetEvent(run.release);
}

// 300,000 bytes first, held at its first chunk, then 60 entries of about 40,000 bytes: 2.7 MB
// in all, beyond the ring's 2 MiB.
const laid_out_application& held_application() {
  static const laid_out_application app = many_of(60, 40000, pattern_of(300000, 7));
  return app;
}

void unpack_holding_the_first_entry(held_run& run, std::size_t writers) {
  run.app = &held_application();
  run.target = fresh_target(L"writers" + std::to_wstring(writers));
  run.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  current = &run;
  auto opens = override_win(win.CreateFileW, note_open);
  auto writes = override_win(win.WriteFile, hold_the_first_entry);
  std::thread releaser(release_once_still, std::ref(run));
  const unpack_outcome outcome = unpack_into(run.app->attached(), run.target, writers);
  releaser.join();
  CloseHandle(run.release);
  EXPECT_FALSE(outcome.failure.happened());
  EXPECT_EQ(outcome.figures.writers, writers);
  expect_whole(*run.app, run.target, std::to_string(writers) + " writers");
}

// Entries go out in stream order: while one writer is held, the others take the entries after
// its own one by one, each writer in increasing order, none left out.
TEST(UnpackSession, WhileOneWriterIsHeldTheOthersTakeTheFollowingEntriesInStreamOrder) {
  for (const std::size_t writers : {2, 3}) {
    held_run run;
    unpack_holding_the_first_entry(run, writers);
    std::map<DWORD, std::vector<int>> by_writer;
    for (const auto& [thread, entry] : run.opens) by_writer[thread].push_back(entry);
    DWORD held_writer = 0;
    for (const auto& [thread, entries] : by_writer)
      if (entries.front() == 0) held_writer = thread;
    ASSERT_NE(held_writer, 0u) << writers << " writers: the first entry was never opened";
    EXPECT_EQ(by_writer[held_writer], std::vector<int>{0}) << writers << " writers: the held writer went on";
    by_writer.erase(held_writer);
    std::set<int> taken;
    for (const auto& [thread, entries] : by_writer) taken.insert(entries.begin(), entries.end());
    EXPECT_EQ(by_writer.size(), writers - 1) << writers << " writers";
    for (const auto& [thread, entries] : by_writer)
      for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_LT(entries[i - 1], entries[i]) << writers << " writers: one writer went back in the stream";
    ASSERT_FALSE(taken.empty()) << writers << " writers";
    EXPECT_EQ(*taken.begin(), 1) << writers << " writers";
    EXPECT_EQ(static_cast<std::size_t>(*taken.rbegin()), taken.size()) << writers << " writers: an entry was passed over";
    EXPECT_GT(taken.size(), 20u) << writers << " writers: the others hardly moved";
  }
}

// The held entry's lease keeps the ring's first step, so the decoder fills the ring's 16 steps
// and goes no further: the others write everything up to the ring's end, and nothing beyond.
TEST(UnpackSession, AHeldEntrysLeaseKeepsItsStepAndTheDecoderStopsAtTheRingsEnd) {
  const std::uint64_t ring_end = step_ring_slots * step;
  ASSERT_LT(held_application().offsets[0], step);
  ASSERT_GT(held_application().offsets.back(), ring_end);
  for (const std::size_t writers : {2, 3}) {
    held_run run;
    unpack_holding_the_first_entry(run, writers);
    EXPECT_LE(run.furthest, ring_end) << writers << " writers: bytes beyond the ring were written";
    EXPECT_GT(run.furthest, ring_end - write_chunk_size) << writers << " writers: the ring was not filled";
  }
}

// ---------------------------------------------------------------------------------------------
// A frame that ends without its checksum, or with half of it: every entry decodes whole, and
// the failure comes at the frame's end, as in the sequential unpack.

TEST(UnpackSessionDeathTest, AFrameCutInItsChecksumFailsOnceEveryEntryIsWritten) {
  const laid_out_application app = many_of(30, 20000, pattern_of(150000, 3), true);
  for (const std::size_t cut : {4, 2}) {
    const test_encoder::bytes blob = test_encoder::cut_attached_data(app.frame, app.frame.size() - cut);
    for (const std::size_t writers : {0, 1, 2, 3}) {
      const std::wstring target = fresh_target(L"writers" + std::to_wstring(writers));
      EXPECT_EXIT(
          {
            stdout_to_stderr();
            const unpack_failure failure = unpack_into(blob, target, writers).failure;
            if (failure.happened()) report_unpack_failure(failure);
            std::fputs("the unpack succeeded\n", stderr);
            std::exit(0);
          },
          testing::ExitedWithCode(2), "^Error, couldn't decode attached data\\.\n$")
          << writers << " writers, " << cut << " bytes cut";
      expect_whole(app, target, std::to_string(writers) + " writers");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Memory: the session's ring and its writers' window and buffers (about 2.7 MB) are freed when
// its unpack returns, so that a cached start does not keep them for the application's life.

// The busy blocks of the C run time's heap of at least 256 KiB: where large buffers lie.
std::set<std::pair<void*, std::size_t>> large_heap_blocks() {
  std::set<std::pair<void*, std::size_t>> blocks;
  _HEAPINFO block = {};
  while (_heapwalk(&block) == _HEAPOK)
    if (block._useflag == _USEDENTRY && block._size >= 256 * 1024) blocks.insert({block._pentry, block._size});
  return blocks;
}

TEST(UnpackSession, KeepsNoMemoryOnceItsUnpackReturns) {
  const laid_out_application app = many_of(80, 30000);
  const test_encoder::bytes blob = app.attached();
  for (const std::size_t writers : {1, 2, 3}) {
    const auto before = large_heap_blocks();
    ASSERT_FALSE(unpack_into(blob, fresh_target(L"writers" + std::to_wstring(writers)), writers).failure.happened());
    for (const auto& block : large_heap_blocks())
      EXPECT_TRUE(before.count(block)) << writers << " writers: a block of " << block.second << " bytes stayed";
  }
}

// ---------------------------------------------------------------------------------------------
// The paths an earlier entry's file may lie on, so that the walk holds a later entry back.

TEST(StepRingRules, AnEarlierFileMayLieOnTheSameFileOrOnALaterEntrysDirectories) {
  const struct {
    const wchar_t* file;
    const wchar_t* path;
    bool may;
  } cases[] = {
      {LR"(\data\a.bin)", LR"(\data\a.bin)", true},         // the same name twice
      {LR"(\data\A.BIN)", LR"(\Data\a.bin)", true},         // apart only in ASCII case
      {LR"(\data)", LR"(\data\a.bin)", true},               // a file where a directory must go
      {LR"(\data)", LR"(\data\sub\a.bin)", true},
      {LR"(\DATA)", LR"(\data\a.bin)", true},
      {LR"(\data)", LR"(\database.bin)", false},            // a longer name is another name
      {LR"(\data\a.bin)", LR"(\data)", false},              // below, not on the path
      {LR"(\data\a.bin)", LR"(\data\b.bin)", false},
      {L"\\d\u00e9j\u00e0.txt", L"\\D\u00c9J\u00c0.TXT", true},  // beyond ASCII: may be the same
      {L"\\\u0436", L"\\a", false},                       // beyond ASCII against ASCII: never
      {LR"(\a[)", LR"(\a{)", false},                        // only letters fold
  };
  for (const auto& c : cases)
    EXPECT_EQ(may_lie_on_path(c.file, c.path), c.may) << testing::PrintToString(std::wstring(c.file)) << " on "
                                                      << testing::PrintToString(std::wstring(c.path));
}

}  // namespace
