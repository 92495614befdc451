// The parent's pipelined unpack against the sequential one: the rules of its ring, the same
// calls and files for a sound application, the same report and leftovers when a write fails
// while the decoder is ahead or when decoding fails while the writer is behind, and an
// interrupt in the middle of unpacking.
//
// The sequential unpack to compare with is the pipeline's own fallback: with CreateThread
// failing it runs unpack_entries on the calling thread alone, which is the unpack as it was
// before the pipeline. Cases that end the process run as death tests, each in a fresh process
// (the list of known directories lives as long as the process).
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "attached_data_encoder.h"
#include "parent/cleanup.h"
#include "interrupt/interrupt.h"
#include "files/directories.h"
#include "files/run_record.h"
#include "paths/target_directory.h"
#include "payload/payload_reader.h"
#include "payload/step_ring.h"
#include "payload/unpack.h"
#include "payload/unpack_pipeline.h"
#include "process_runner.h"
#include "test_files.h"
#include "win_override.h"

namespace {

constexpr std::size_t chunk = write_chunk_size;
constexpr int interrupted_status = static_cast<int>(0xC000013A);  // STATUS_CONTROL_C_EXIT

// ---------------------------------------------------------------------------------------------
// The ring's rules.

TEST(StepRingRules, TheWalkTakesStepsInOrderAndReportsAFailedStepOnlyWhenItReachesIt) {
  const struct {
    step_ring_counts counts;
    std::uint64_t walk_taken;
    bool interrupted;
    walk_move expected;
  } cases[] = {
      {{0, 0, false}, 0, false, walk_move::wait},
      {{1, 0, false}, 0, false, walk_move::take_step},
      {{5, 2, false}, 2, false, walk_move::take_step},
      {{5, 5, false}, 5, false, walk_move::wait},
      // Steps that others still need keep the walk from nothing: it goes by its own count.
      {{5, 1, false}, 5, false, walk_move::wait},
      {{5, 1, false}, 3, false, walk_move::take_step},
      // The decoder failed after 5 steps: the walk still gets every one of them first.
      {{5, 2, true}, 2, false, walk_move::take_step},
      {{5, 4, true}, 4, false, walk_move::take_step},
      {{5, 5, true}, 5, false, walk_move::stream_ended},
      {{5, 0, true}, 5, false, walk_move::stream_ended},
      {{0, 0, true}, 0, false, walk_move::stream_ended},
      // An interrupt stops the walk whatever else is pending.
      {{0, 0, false}, 0, true, walk_move::stop},
      {{5, 2, false}, 2, true, walk_move::stop},
      {{5, 5, true}, 5, true, walk_move::stop},
  };
  for (const auto& c : cases)
    EXPECT_EQ(next_walk_move(c.counts, c.walk_taken, c.interrupted), c.expected)
        << c.counts.decoded << " decoded, walk took " << c.walk_taken << ", ended " << c.counts.decoder_ended
        << ", interrupted " << c.interrupted;
}

TEST(StepRingRules, TheDecoderStaysAtMostTheRingAheadAndQuitsWhenAsked) {
  const struct {
    step_ring_counts counts;
    bool quit_requested;
    decoder_move expected;
  } cases[] = {
      {{0, 0, false}, false, decoder_move::decode},
      {{15, 0, false}, false, decoder_move::decode},
      {{16, 0, false}, false, decoder_move::wait},
      {{40, 24, false}, false, decoder_move::wait},
      {{40, 25, false}, false, decoder_move::decode},
      {{16, 0, false}, true, decoder_move::quit},
      {{3, 1, false}, true, decoder_move::quit},
  };
  for (const auto& c : cases)
    EXPECT_EQ(next_decoder_move(c.counts, 16, c.quit_requested), c.expected)
        << c.counts.decoded << " decoded, " << c.counts.released << " released, quit " << c.quit_requested;
}

// ---------------------------------------------------------------------------------------------
// Helpers.

// The directory the next unpack writes into.
std::wstring target_directory;

void set_target_directory(const std::wstring& path) {
  ASSERT_LT(path.size(), path_capacity);
  target_directory = path;
}

// The record of an unpack into the current target directory; kept for the process, as the
// run sequence keeps its own, since a clean-up may read it from another thread.
run_record& new_record() { return *new run_record(target_directory.c_str()); }

// Unpacks `blob` into the current target directory as the run sequence does, with the
// pipeline; the reader stays open.
void unpack_pipelined(const std::vector<unsigned char>& blob, run_record& record = new_record()) {
  static directory_maker directories(find_home_directory);
  open_payload(blob.data(), blob.size());
  unpack_entries_pipelined({directories, record});
}

std::wstring fresh_target(const std::wstring& leaf) {
  const std::wstring target = per_test_directory() + L"\\" + leaf;
  remove_tree(target);
  CreateDirectoryW(target.c_str(), nullptr);
  set_target_directory(target);
  return target;
}

// The launcher's fatal_error writes to standard output; death tests see standard error only.
void stdout_to_stderr() {
  std::fflush(stdout);
  _dup2(_fileno(stderr), _fileno(stdout));
}

std::string pattern_of(std::size_t size, unsigned seed) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7 + i / 251 + seed * 13) & 0xFF);
  return content;
}

using file_tree = std::map<std::wstring, std::string>;  // relative path -> content

file_tree tree_below(const std::wstring& directory) {
  file_tree tree;
  for (const auto& file : files_below(directory)) tree[file] = read_file(directory + L"\\" + file);
  return tree;
}

// The attached data of `stream` (a frame of raw blocks), as the bytes the reader takes.
std::vector<unsigned char> attached(const test_encoder::entry_stream& stream) {
  const test_encoder::bytes data = test_encoder::attached_data_of_stream(stream.data());
  return std::vector<unsigned char>(data.begin(), data.end());
}

// Turns block `index` (0 = the first) of an encoded frame into a block of the reserved
// type, which the decoder refuses when it reaches it.
std::vector<unsigned char> with_broken_block(std::vector<unsigned char> blob, int index) {
  std::size_t header = 3 + 4 + 1 + 1;  // "KAY", magic, frame descriptor, window descriptor
  for (int i = 0; i < index; ++i) {
    const std::size_t size = (blob[header] | (blob[header + 1] << 8) | (blob[header + 2] << 16)) >> 3;
    header += 3 + size;
  }
  blob[header] |= 0x06;  // block type 3
  return blob;
}

// The decoder thread, seen from the test: a handle of the test's own to the first thread the
// pipeline starts (the decoder; the closer comes second), or null while none was started. With
// `refuse_threads` the pipeline gets no thread and unpacks sequentially.
HANDLE decoder_thread = nullptr;
bool refuse_threads = false;

HANDLE WINAPI watch_thread_creation(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                    LPVOID parameter, DWORD flags, LPDWORD id) {
  if (refuse_threads) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const HANDLE thread = real_windows_api.CreateThread(security, stack, start, parameter, flags, id);
  if (thread != nullptr && decoder_thread == nullptr)
    DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &decoder_thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  return thread;
}

// Waits until the decoder thread has ended: it has run every step it could, so the decoder is
// as far ahead as it will ever get. Nothing to wait for in a sequential run.
void wait_for_the_decoder_to_end() {
  if (decoder_thread == nullptr) return;
  if (WaitForSingleObject(decoder_thread, 20000) != WAIT_OBJECT_0) std::fputs("the decoder did not end\n", stderr);
}

// ---------------------------------------------------------------------------------------------
// A sound application: the same calls, in the same order, as the sequential unpack.

struct unpack_trace {
  std::vector<std::wstring> calls;  // directories and files created, write sizes, in order
  int threads_started = 0;
};

unpack_trace trace;
std::wstring traced_target;

std::wstring relative(LPCWSTR path) {
  const std::wstring full(path);
  return full.rfind(traced_target, 0) == 0 ? full.substr(traced_target.size()) : full;
}

BOOL WINAPI trace_directory(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
  trace.calls.push_back(L"directory " + relative(path));
  return real_windows_api.CreateDirectoryW(path, security);
}

HANDLE WINAPI trace_file(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                         DWORD flags, HANDLE model) {
  trace.calls.push_back(L"file " + relative(path));
  return real_windows_api.CreateFileW(path, access, share, security, disposition, flags, model);
}

BOOL WINAPI trace_write(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  trace.calls.push_back(L"write " + std::to_wstring(size));
  return real_windows_api.WriteFile(file, data, size, written, overlapped);
}

HANDLE WINAPI trace_thread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                           DWORD flags, LPDWORD id) {
  ++trace.threads_started;
  if (refuse_threads) return nullptr;
  return real_windows_api.CreateThread(security, stack, start, parameter, flags, id);
}

unpack_trace traced_unpack(const std::vector<unsigned char>& blob, const std::wstring& leaf, bool pipelined) {
  traced_target = fresh_target(leaf);
  trace = {};
  refuse_threads = !pipelined;
  auto directories = override_win(win.CreateDirectoryW, trace_directory);
  auto files = override_win(win.CreateFileW, trace_file);
  auto writes = override_win(win.WriteFile, trace_write);
  auto threads = override_win(win.CreateThread, trace_thread);
  unpack_pipelined(blob);
  close_payload();
  return trace;
}

// About 5.3 MB in 60 entries of sizes around the chunk and step lengths, in directories that
// are left and come back, so that the ring wraps around many times.
struct application {
  std::vector<std::pair<std::wstring, std::string>> entries;
  std::vector<unsigned char> blob;
};

application many_entries() {
  const std::size_t sizes[] = {0, 1, 100, chunk - 1, chunk, chunk + 1, decode_buffer_size - 3, decode_buffer_size,
                               decode_buffer_size + 5, 3 * decode_buffer_size + 77};
  const wchar_t* const directories[] = {L"", L"lib\\", L"data\\a\\b\\", L"data\\", L"lib\\plugins\\"};
  application app;
  test_encoder::entry_stream stream;
  for (unsigned i = 0; i < 60; ++i) {
    const std::wstring directory = i == 0 ? L"" : directories[i % 5];
    const std::wstring name = directory + L"file" + std::to_wstring(i) + L".bin";
    app.entries.emplace_back(name, pattern_of(sizes[i % 10], i));
    stream.entry(std::u16string(name.begin(), name.end()), app.entries.back().second);
  }
  app.blob = attached(stream.end().raw("bytes after the end marker are never read"));
  return app;
}

// Opened with no sharing at all, a file still open anywhere in the process would refuse.
bool every_file_is_closed(const std::wstring& directory) {
  for (const auto& file : files_below(directory)) {
    const std::wstring path = directory + L"\\" + file;
    const HANDLE alone = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (alone == INVALID_HANDLE_VALUE) return false;
    CloseHandle(alone);
  }
  return true;
}

TEST(UnpackPipeline, MakesTheSameCallsAndFilesAsTheSequentialUnpack) {
  const application app = many_entries();
  const unpack_trace pipelined = traced_unpack(app.blob, L"pipelined", true);
  EXPECT_TRUE(every_file_is_closed(traced_target)) << "a file handed to the closer is still open";
  const file_tree pipelined_tree = tree_below(traced_target);
  const unpack_trace sequential = traced_unpack(app.blob, L"sequential", false);

  EXPECT_EQ(pipelined.threads_started, 2) << "the decoder and the closer";
  EXPECT_EQ(pipelined.calls, sequential.calls);
  EXPECT_EQ(pipelined_tree, tree_below(traced_target));
  ASSERT_EQ(pipelined_tree.size(), app.entries.size());
  for (const auto& [name, content] : app.entries) EXPECT_EQ(pipelined_tree.at(name), content) << narrow(name);
}

// The closer may still hold the first file of a name when the walk opens it again for a later
// entry: the later content wins all the same, shorter as it is.
TEST(UnpackPipeline, TheLaterOfTwoEntriesWinsWhileTheFirstIsStillBeingClosed) {
  const std::wstring target = fresh_target(L"twice");
  static DWORD walk_thread;
  walk_thread = GetCurrentThreadId();
  auto slow_close = override_win(win.CloseHandle, +[](HANDLE handle) -> BOOL {
    if (GetCurrentThreadId() != walk_thread) Sleep(100);
    return real_windows_api.CloseHandle(handle);
  });
  const std::string first = pattern_of(3 * chunk + 5, 1);
  const auto data = attached(test_encoder::entry_stream()
                                 .entry(u"main.dll", "M")
                                 .entry(u"data\\twice.bin", first)
                                 .entry(u"data\\twice.bin", "second")
                                 .end());
  unpack_pipelined(data);
  close_payload();
  EXPECT_EQ(read_file(target + L"\\data\\twice.bin"), "second");
  EXPECT_EQ(read_file(target + L"\\main.dll"), "M");
}

// ---------------------------------------------------------------------------------------------
// Failures: the report and the leftovers of the sequential order.

// Four entries in about 1.3 MB, within the ring's reach, the last one's content running into
// a block the decoder refuses: main.dll, a.bin and b.bin are whole before it, c.bin in part.
struct failing_application {
  std::string main_module = pattern_of(100000, 1);
  std::string a = pattern_of(300000, 2);
  std::string b = pattern_of(300000, 3);
  std::string c = pattern_of(600000, 4);
  std::vector<unsigned char> blob;
  failing_application() {
    blob = with_broken_block(attached(test_encoder::entry_stream()
                                          .entry(u"main.dll", main_module)
                                          .entry(u"a.bin", a)
                                          .entry(u"sub\\b.bin", b)
                                          .entry(u"sub\\c.bin", c)
                                          .end()),
                             refused_block);
  }
  // The stream's block 8 starts at byte 1,048,576; c.bin's content at 700,102.
  static constexpr int refused_block = 8;
  static constexpr std::size_t c_bytes_before_the_refused_block = 1048576 - 700102;
};

// main.dll takes 4 writes, a.bin 10; write 17 is b.bin's third chunk.
constexpr int failing_write = 4 + 10 + 3;
int writes_seen = 0;

BOOL WINAPI fail_one_write_once_the_decoder_is_ahead(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                                                     LPOVERLAPPED overlapped) {
  if (++writes_seen == failing_write) {
    wait_for_the_decoder_to_end();
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return real_windows_api.WriteFile(file, data, size, written, overlapped);
}

BOOL WINAPI write_once_the_decoder_has_failed(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                                              LPOVERLAPPED overlapped) {
  if (++writes_seen == 1) wait_for_the_decoder_to_end();
  return real_windows_api.WriteFile(file, data, size, written, overlapped);
}

using write_function = decltype(&::WriteFile);

// Unpacks the failing application into `leaf` with `write` in the call table; ends the process.
[[noreturn]] void unpack_failing(const std::wstring& leaf, bool pipelined, write_function write) {
  stdout_to_stderr();
  fresh_target(leaf);
  refuse_threads = !pipelined;
  win.CreateThread = watch_thread_creation;
  win.WriteFile = write;
  const failing_application app;
  unpack_pipelined(app.blob);
  std::fputs("the unpack succeeded\n", stderr);
  std::exit(0);
}

const char* const write_failure_message =
    "^Error, couldn't unpack file to target path\\. \\(\\[Error 112\\] .*\\)\n$";
const char* const decode_failure_message = "^Error, couldn't decode attached data\\.\n$";

TEST(UnpackPipelineDeathTest, WriteFailureWhileTheDecoderIsAheadWinsOverItsLaterFailure) {
  EXPECT_EXIT(unpack_failing(L"sequential", false, fail_one_write_once_the_decoder_is_ahead),
              testing::ExitedWithCode(2), write_failure_message);
  EXPECT_EXIT(unpack_failing(L"pipelined", true, fail_one_write_once_the_decoder_is_ahead),
              testing::ExitedWithCode(2), write_failure_message);

  const failing_application app;
  const file_tree left = tree_below(per_test_directory() + L"\\pipelined");
  const file_tree expected = {
      {L"a.bin", app.a}, {L"main.dll", app.main_module}, {L"sub\\b.bin", app.b.substr(0, 2 * chunk)}};
  EXPECT_EQ(left, expected);
  EXPECT_EQ(left, tree_below(per_test_directory() + L"\\sequential"));
}

TEST(UnpackPipelineDeathTest, DecodeFailureWhileTheWriterIsBehindIsReportedWhereTheWalkReachesIt) {
  EXPECT_EXIT(unpack_failing(L"sequential", false, write_once_the_decoder_has_failed), testing::ExitedWithCode(2),
              decode_failure_message);
  EXPECT_EXIT(unpack_failing(L"pipelined", true, write_once_the_decoder_has_failed), testing::ExitedWithCode(2),
              decode_failure_message);

  const failing_application app;
  file_tree left = tree_below(per_test_directory() + L"\\pipelined");
  EXPECT_EQ(left, tree_below(per_test_directory() + L"\\sequential"));
  // c.bin holds whole chunks of the bytes before the refused block and nothing more. How many
  // depends on where the decoder's steps fall: the failing step's bytes are never delivered.
  ASSERT_EQ(left.count(L"sub\\c.bin"), 1u);
  const std::string c = left[L"sub\\c.bin"];
  EXPECT_GT(c.size(), 0u);
  EXPECT_EQ(c.size() % chunk, 0u);
  EXPECT_LE(c.size(), failing_application::c_bytes_before_the_refused_block);
  EXPECT_EQ(c, app.c.substr(0, c.size()));
  left.erase(L"sub\\c.bin");
  const file_tree whole = {{L"a.bin", app.a}, {L"main.dll", app.main_module}, {L"sub\\b.bin", app.b}};
  EXPECT_EQ(left, whole);
}

// ---------------------------------------------------------------------------------------------
// An interrupt in the middle of unpacking.
//
// Wine delivers no console events to these test programs, so a thread of the test plays the
// system: it runs the handler for an interrupt while the main thread unpacks, and then ends the
// process as the system's own handler would. It reports on standard error whatever shows that
// the main thread or the decoder went on.

int files_opened = 0;
bool cleaned_up = false;

void play_the_console() {
  console_control_handler(CTRL_C_EVENT);
  cleaned_up = true;
  if (WaitForSingleObject(decoder_thread, 0) != WAIT_OBJECT_0) std::fputs("the decoder still runs\n", stderr);
  // A main thread that had not stopped would open or write a file meanwhile.
  Sleep(300);
  ExitProcess(0xC000013A);
}

HANDLE WINAPI open_unless_cleaned_up(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                     DWORD disposition, DWORD flags, HANDLE model) {
  if (cleaned_up) std::fputs("a file was opened after the clean-up\n", stderr);
  ++files_opened;
  return real_windows_api.CreateFileW(path, access, share, security, disposition, flags, model);
}

// The interrupt comes with the tenth write; the main thread is then well inside the unpack.
BOOL WINAPI interrupt_at_the_tenth_write(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                                         LPOVERLAPPED overlapped) {
  if (cleaned_up) std::fputs("a file was written after the clean-up\n", stderr);
  if (++writes_seen == 10) std::thread(play_the_console).detach();
  return real_windows_api.WriteFile(file, data, size, written, overlapped);
}

[[noreturn]] void unpack_until_interrupted(const std::wstring& target, const std::vector<unsigned char>& blob,
                                           std::size_t entries) {
  set_target_directory(target);
  win.CreateThread = watch_thread_creation;
  win.CreateFileW = open_unless_cleaned_up;
  win.WriteFile = interrupt_at_the_tenth_write;
  run_record& record = new_record();
  enter_writing_phase();
  cleanup_record.store(&record);
  unpack_pipelined(blob, record);
  std::fprintf(stderr, "the unpack went on to its end: %d of %zu files\n", files_opened, entries);
  std::exit(0);
}

TEST(UnpackPipelineDeathTest, InterruptStopsBothThreadsAndTheCleanUpRemovesWhatWasWritten) {
  const application app = many_entries();
  const std::wstring target = per_test_directory() + L"\\onefile_target";
  remove_tree(target);
  EXPECT_EXIT(unpack_until_interrupted(target, app.blob, app.entries.size()),
              testing::ExitedWithCode(interrupted_status), "^$");
  EXPECT_FALSE(directory_exists(target));
}

}  // namespace
