// The parent's pipelined unpack, with the walk writing (one writer) and with two and three
// writer threads, against the sequential one: the same files and calls for a sound
// application, and the same report and leftovers (files, their chunks, directories) when a file
// cannot be opened, a write fails, decoding fails part-way, or a failure earlier in the stream
// comes after a later one; and an interrupt in the middle of unpacking.
//
// The sequential unpack to compare with is the pipeline's own fallback: with CreateThread
// failing it runs unpack_entries on the calling thread alone, which is the unpack as it was
// before the pipeline. Cases that end the process run as death tests, each in a fresh process
// (the list of known directories lives as long as the process). The target directory does not
// exist before an unpack, as with the default spec: writers work only in a directory that the
// unpack created.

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
#include "file_walk.h"
#include "files/directories.h"
#include "files/run_record.h"
#include "interrupt/interrupt.h"
#include "parent/cleanup.h"
#include "paths/target_directory.h"
#include "payload/payload_reader.h"
#include "payload/unpack.h"
#include "payload/unpack_session.h"
#include "process_runner.h"
#include "stdout_on_stderr.h"
#include "test_files.h"
#include "win_override.h"

namespace {

constexpr std::size_t chunk = write_chunk_size;
constexpr int interrupted_status = static_cast<int>(0xC000013A);  // STATUS_CONTROL_C_EXIT

// ---------------------------------------------------------------------------------------------
// Helpers.

// The directory the next unpack writes into.
std::wstring target_directory;

// The record of an unpack into the current target directory; kept for the process, as the
// run sequence keeps its own, since a clean-up may read it from another thread.
run_record& new_record() { return *new run_record(target_directory.c_str()); }

// Unpacks `blob` into the current target directory as the run sequence does, with the
// pipeline and `writers` writers, and reports a failure.
void unpack_pipelined(const std::vector<unsigned char>& blob, std::size_t writers, run_record& record = new_record()) {
  static directory_maker directories(find_home_directory);
  payload_reader reader(blob.data(), blob.size());
  unpack_session session;
  const unpack_failure failure = session.unpack(reader, {directories, record}, writers);
  if (failure.happened()) report_unpack_failure(failure);
}

// Makes `leaf` below the test's directory the next target; it does not exist.
std::wstring fresh_target(const std::wstring& leaf) {
  target_directory = per_test_directory() + L"\\" + leaf;
  remove_tree(target_directory);
  return target_directory;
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

// Paths of every directory below `directory`, relative to it, sorted.
std::set<std::wstring> directories_below(const std::wstring& directory) {
  std::set<std::wstring> found;
  for_each_entry(directory, [&](const std::wstring& path, const WIN32_FIND_DATAW& entry) {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) found.insert(path);
  });
  return found;
}

// What an unpack left: its files with their contents, and its directories.
struct leftovers {
  file_tree files;
  std::set<std::wstring> directories;
  bool operator==(const leftovers& other) const { return files == other.files && directories == other.directories; }
};

leftovers left_in(const std::wstring& leaf) {
  const std::wstring directory = per_test_directory() + L"\\" + leaf;
  return {tree_below(directory), directories_below(directory)};
}

void PrintTo(const leftovers& left, std::ostream* out) {
  for (const auto& [name, content] : left.files) *out << "\n  " << narrow(name) << " (" << content.size() << " bytes)";
  for (const auto& name : left.directories) *out << "\n  " << narrow(name) << "\\";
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
// pipeline starts (the decoder; the closer and the writers come after it), or null while none
// was started. With `refuse_threads` the pipeline gets no thread and unpacks sequentially.
HANDLE decoder_thread = nullptr;
bool refuse_threads = false;
std::atomic<int> threads_started{0};

HANDLE WINAPI watch_thread_creation(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                    LPVOID parameter, DWORD flags, LPDWORD id) {
  ++threads_started;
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

// The entry files the unpack opened, by handle, so that a write can be told by its file; and
// how many writes each got. Filled from any thread.
std::mutex opened_lock;
std::map<HANDLE, std::wstring> opened_files;
std::map<std::wstring, int> writes_to;

std::wstring relative_to_target(const std::wstring& path) {
  if (path == target_directory) return L"<target>";
  return path.rfind(target_directory + L"\\", 0) == 0 ? path.substr(target_directory.size() + 1) : path;
}

HANDLE WINAPI note_open(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                        DWORD flags, HANDLE model) {
  const HANDLE file = real_windows_api.CreateFileW(path, access, share, security, disposition, flags, model);
  if (file != INVALID_HANDLE_VALUE) {
    const std::lock_guard<std::mutex> guard(opened_lock);
    opened_files[file] = relative_to_target(path);
  }
  return file;
}

// The number (from 1) of this write to the file of `file`, and that file's path.
std::pair<int, std::wstring> count_write(HANDLE file) {
  const std::lock_guard<std::mutex> guard(opened_lock);
  const std::wstring path = opened_files[file];
  return {++writes_to[path], path};
}

// ---------------------------------------------------------------------------------------------
// A sound application.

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

// Directories and files created, in order, and each file's writes in order: with writers the
// files are written at once, each by one thread, so only their own calls keep an order.
struct unpack_trace {
  std::vector<std::wstring> directories;
  std::map<std::wstring, std::vector<DWORD>> writes;
  std::vector<std::wstring> calls;  // everything, in the order seen
};

unpack_trace trace;
std::mutex trace_lock;

BOOL WINAPI trace_directory(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
  {
    const std::lock_guard<std::mutex> guard(trace_lock);
    trace.directories.push_back(relative_to_target(path));
    trace.calls.push_back(L"directory " + relative_to_target(path));
  }
  return real_windows_api.CreateDirectoryW(path, security);
}

HANDLE WINAPI trace_file(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                         DWORD flags, HANDLE model) {
  {
    const std::lock_guard<std::mutex> guard(trace_lock);
    trace.calls.push_back(L"file " + relative_to_target(path));
  }
  return note_open(path, access, share, security, disposition, flags, model);
}

BOOL WINAPI trace_write(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  const std::wstring path = count_write(file).second;
  {
    const std::lock_guard<std::mutex> guard(trace_lock);
    trace.writes[path].push_back(size);
    trace.calls.push_back(L"write " + std::to_wstring(size));
  }
  return real_windows_api.WriteFile(file, data, size, written, overlapped);
}

// Unpacks `blob` into a fresh `leaf` with `writers` writers (0: sequentially) and returns the
// trace; the files stay.
unpack_trace traced_unpack(const std::vector<unsigned char>& blob, const std::wstring& leaf, std::size_t writers) {
  fresh_target(leaf);
  trace = {};
  threads_started = 0;
  refuse_threads = writers == 0;
  auto directories = override_win(win.CreateDirectoryW, trace_directory);
  auto files = override_win(win.CreateFileW, trace_file);
  auto writes = override_win(win.WriteFile, trace_write);
  auto threads = override_win(win.CreateThread, watch_thread_creation);
  unpack_pipelined(blob, writers);
  return trace;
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

TEST(UnpackPipeline, WritesTheSameFilesWithTheSameCallsAsTheSequentialUnpack) {
  const application app = many_entries();
  const unpack_trace sequential = traced_unpack(app.blob, L"sequential", 0);
  const file_tree sequential_tree = tree_below(target_directory);
  ASSERT_EQ(sequential_tree.size(), app.entries.size());
  for (const auto& [name, content] : app.entries) EXPECT_EQ(sequential_tree.at(name), content) << narrow(name);

  for (const std::size_t writers : {1, 2, 3}) {
    const unpack_trace pipelined = traced_unpack(app.blob, L"writers" + std::to_wstring(writers), writers);
    EXPECT_TRUE(every_file_is_closed(target_directory)) << writers << " writers: a file is still open";
    EXPECT_EQ(tree_below(target_directory), sequential_tree) << writers << " writers";
    // The decoder and the closer, and the writers beside the walk.
    EXPECT_EQ(threads_started.load(), 2 + (writers > 1 ? static_cast<int>(writers) : 0)) << writers << " writers";
    // Directories are made by the walk alone, in the sequential order; each file gets the
    // sequential unpack's writes, in its order.
    EXPECT_EQ(pipelined.directories, sequential.directories) << writers << " writers";
    EXPECT_EQ(pipelined.writes, sequential.writes) << writers << " writers";
    // With the walk writing, every call comes in the sequential order.
    if (writers == 1) EXPECT_EQ(pipelined.calls, sequential.calls);
  }
}

// A later entry of the same name wins, also while the first is being opened (slowly, here),
// written or closed by another writer, and also when the names differ in case only (one file
// on Windows).
TEST(UnpackPipeline, TheLaterOfTwoEntriesOfOneNameWins) {
  static DWORD main_thread;
  main_thread = GetCurrentThreadId();
  auto threads = override_win(win.CreateThread, watch_thread_creation);
  static std::atomic<int> twice_opened;
  auto slow_first_open = override_win(win.CreateFileW, +[](LPCWSTR path, DWORD access, DWORD share,
                                                           LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                                           DWORD flags, HANDLE model) -> HANDLE {
    if (relative_to_target(path) == L"data\\twice.bin" && twice_opened++ == 0) Sleep(200);
    return real_windows_api.CreateFileW(path, access, share, security, disposition, flags, model);
  });
  auto slow_close = override_win(win.CloseHandle, +[](HANDLE handle) -> BOOL {
    if (GetCurrentThreadId() != main_thread) Sleep(50);
    return real_windows_api.CloseHandle(handle);
  });
  const std::string first = pattern_of(3 * chunk + 5, 1);
  const auto data = attached(test_encoder::entry_stream()
                                 .entry(u"main.dll", "M")
                                 .entry(u"data\\twice.bin", first)
                                 .entry(u"data\\twice.bin", "second")
                                 .entry(u"data\\Case.bin", first)
                                 .entry(u"DATA\\CASE.BIN", "upper")
                                 .end());
  for (const std::size_t writers : {0, 1, 2, 3}) {
    refuse_threads = writers == 0;
    twice_opened = 0;
    const std::wstring target = fresh_target(L"twice" + std::to_wstring(writers));
    unpack_pipelined(data, writers);
    EXPECT_EQ(read_file(target + L"\\data\\twice.bin"), "second") << writers << " writers";
    EXPECT_EQ(read_file(target + L"\\data\\case.bin"), "upper") << writers << " writers";
    EXPECT_EQ(read_file(target + L"\\main.dll"), "M") << writers << " writers";
    EXPECT_EQ(files_below(target).size(), 3u) << writers << " writers";
  }
  refuse_threads = false;
}

// ---------------------------------------------------------------------------------------------
// Failures: the report and the leftovers of the sequential order.

// Eight entries in about 770 KB, all within the ring's reach, so that writers can work on
// later entries while an earlier one is still being written: a failure of entry 2 (b.bin)
// leaves main.dll and a.bin whole, the directory sub (with b.bin's chunks before the failure),
// and nothing of the entries after it, in sub or in directories of their own.
struct entries_after_a_failure {
  std::vector<std::pair<std::u16string, std::string>> entries = {
      {u"main.dll", pattern_of(100000, 1)},      {u"a.bin", pattern_of(300000, 2)},
      {u"sub\\b.bin", pattern_of(300000, 3)},    {u"sub\\c.bin", pattern_of(50000, 4)},
      {u"later\\d.bin", pattern_of(5000, 5)},    {u"later\\deeper\\e.bin", pattern_of(5000, 6)},
      {u"f.bin", pattern_of(5000, 7)},           {u"other\\g.bin", pattern_of(5000, 8)},
  };
  std::vector<unsigned char> blob(const std::u16string& last_name = u"") const {
    test_encoder::entry_stream stream;
    for (const auto& [name, content] : entries) stream.entry(name, content);
    if (!last_name.empty()) stream.entry(last_name, "never written");
    return attached(stream.end());
  }
};

// The files of entries after b.bin: their creation shows that the writers went ahead.
const std::set<std::wstring> after_b = {L"sub\\c.bin", L"later\\d.bin", L"later\\deeper\\e.bin", L"f.bin",
                                        L"other\\g.bin"};
const wchar_t* const failing_path = L"sub\\b.bin";

// In a writers' run, a file made for an entry after the failing one leaves a mark beside the
// target (the death test's process ends before it could say so otherwise).
void mark_file_made_after_the_failure(const std::wstring& path) {
  if (!after_b.count(path)) return;
  CloseHandle(real_windows_api.CreateFileW((target_directory + L".went-ahead").c_str(), GENERIC_WRITE, 0, nullptr,
                                           OPEN_ALWAYS, 0, nullptr));
}

HANDLE WINAPI open_and_mark(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                            DWORD flags, HANDLE model) {
  const HANDLE file = note_open(path, access, share, security, disposition, flags, model);
  if (file != INVALID_HANDLE_VALUE) mark_file_made_after_the_failure(relative_to_target(path));
  return file;
}

HANDLE WINAPI open_but_fail_b_late(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                   DWORD disposition, DWORD flags, HANDLE model) {
  if (relative_to_target(path) == failing_path) {
    Sleep(300);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return open_and_mark(path, access, share, security, disposition, flags, model);
}

// Write `number` (from 1) to the file at `path`, relative to the target, fails late (after
// 300 ms) with ERROR_DISK_FULL.
constexpr wchar_t a_bin[] = L"a.bin";
constexpr wchar_t b_bin[] = L"sub\\b.bin";

template <const wchar_t* path, int number>
BOOL WINAPI fail_write_late(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  const auto counted = count_write(file);
  if (counted.second == path && counted.first == number) {
    Sleep(300);
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return real_windows_api.WriteFile(file, data, size, written, overlapped);
}

// c.bin, an entry after a.bin, cannot be opened, at once (while a.bin's fifth write fails late).
HANDLE WINAPI fail_c_at_once(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                             DWORD flags, HANDLE model) {
  if (relative_to_target(path) == L"sub\\c.bin") {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return note_open(path, access, share, security, disposition, flags, model);
}

// a.bin cannot be opened, late; c.bin's first write, later still, fails too.
HANDLE WINAPI open_but_fail_a_late(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                   DWORD disposition, DWORD flags, HANDLE model) {
  if (relative_to_target(path) == L"a.bin") {
    Sleep(300);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return open_and_mark(path, access, share, security, disposition, flags, model);
}

BOOL WINAPI fail_first_write_of_c_later(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                                        LPOVERLAPPED overlapped) {
  if (count_write(file).second == L"sub\\c.bin") {
    Sleep(1000);
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return real_windows_api.WriteFile(file, data, size, written, overlapped);
}

using open_function = decltype(&::CreateFileW);
using write_function = decltype(&::WriteFile);

struct failure_case {
  const char* name;
  open_function open;
  write_function write;
  std::u16string last_name;  // an entry after the others, when not empty
  const char* message;       // regular expression of the whole standard error
  // What the sequential unpack leaves, written out.
  std::vector<std::pair<std::wstring, std::string>> left_files;
  std::set<std::wstring> left_directories;
  bool writers_go_ahead;  // with writers, files of later entries were made (and then undone)
};

const entries_after_a_failure app;

const failure_case failure_cases[] = {
    {"OpenFails", open_but_fail_b_late, ::WriteFile, u"",
     "^Error, failed to open '.*\\\\sub\\\\b\\.bin' for writing\\.\n$",
     {{L"main.dll", app.entries[0].second}, {L"a.bin", app.entries[1].second}},
     {L"sub"},
     true},
    {"WriteFails", open_and_mark, fail_write_late<b_bin, 3>, u"",
     "^Error, couldn't unpack file to target path\\. \\(\\[Error 112\\] .*\\)\n$",
     {{L"main.dll", app.entries[0].second},
      {L"a.bin", app.entries[1].second},
      {L"sub\\b.bin", app.entries[2].second.substr(0, 2 * chunk)}},
     {L"sub"},
     true},
    {"EarlierFailureMetLaterWins", fail_c_at_once, fail_write_late<a_bin, 5>, u"",
     "^Error, couldn't unpack file to target path\\. \\(\\[Error 112\\] .*\\)\n$",
     {{L"main.dll", app.entries[0].second}, {L"a.bin", app.entries[1].second.substr(0, 4 * chunk)}},
     {},
     false},
    // c.bin's write fails after a.bin's open: the first failure stays the one reported.
    {"LaterFailureMetLaterLoses", open_but_fail_a_late, fail_first_write_of_c_later, u"",
     "^Error, failed to open '.*\\\\a\\.bin' for writing\\.\n$",
     {{L"main.dll", app.entries[0].second}},
     {},
     true},
    // The walk meets a name of 1024 units, the decode report, while a writer is still at a.bin,
    // whose failure comes first in the stream.
    {"WriterFailureBeforeTheWalksOwn", note_open, fail_write_late<a_bin, 3>, std::u16string(1024, u'n'),
     "^Error, couldn't unpack file to target path\\. \\(\\[Error 112\\] .*\\)\n$",
     {{L"main.dll", app.entries[0].second}, {L"a.bin", app.entries[1].second.substr(0, 2 * chunk)}},
     {},
     false},
};

void PrintTo(const failure_case& c, std::ostream* out) { *out << c.name; }

// Unpacks the application with `writers` writers (0: sequentially) into `leaf`, with the case's
// calls in the table; ends the process.
[[noreturn]] void unpack_failing(const failure_case& c, std::size_t writers) {
  stdout_to_stderr();
  fresh_target(L"writers" + std::to_wstring(writers));
  refuse_threads = writers == 0;
  win.CreateThread = watch_thread_creation;
  win.CreateFileW = c.open;
  win.WriteFile = c.write;
  unpack_pipelined(app.blob(c.last_name), writers);
  std::fputs("the unpack succeeded\n", stderr);
  std::exit(0);
}

class UnpackPipelineFailure : public testing::TestWithParam<failure_case> {};

TEST_P(UnpackPipelineFailure, LeavesWhatTheSequentialUnpackLeaves) {
  const failure_case& c = GetParam();
  leftovers expected = {{}, c.left_directories};
  for (const auto& [name, content] : c.left_files) expected.files[name] = content;
  for (const std::size_t writers : {0, 1, 2, 3}) {
    const std::wstring went_ahead = per_test_directory() + L"\\writers" + std::to_wstring(writers) + L".went-ahead";
    DeleteFileW(went_ahead.c_str());
    EXPECT_EXIT(unpack_failing(c, writers), testing::ExitedWithCode(2), c.message) << writers << " writers";
    EXPECT_EQ(left_in(L"writers" + std::to_wstring(writers)), expected) << writers << " writers";
    if (writers > 1 && c.writers_go_ahead)
      EXPECT_TRUE(file_exists(went_ahead)) << writers << " writers did not go ahead: nothing was undone";
  }
}

INSTANTIATE_TEST_SUITE_P(EachFailure, UnpackPipelineFailure, testing::ValuesIn(failure_cases),
                         [](const testing::TestParamInfo<failure_case>& info) { return std::string(info.param.name); });

// A file where a later entry needs a directory (a stream no build writes): the later entry
// cannot be opened, as in the sequential order, never the earlier file.
TEST(UnpackPipelineDeathTest, AFileWhereALaterEntryNeedsADirectoryFailsTheLaterEntry) {
  const auto data = attached(test_encoder::entry_stream()
                                 .entry(u"main.dll", pattern_of(70000, 1))
                                 .entry(u"x", "a file")
                                 .entry(u"x\\y", "below a file")
                                 .end());
  for (const std::size_t writers : {0, 2, 3}) {
    const std::wstring leaf = L"writers" + std::to_wstring(writers);
    EXPECT_EXIT(
        {
          stdout_to_stderr();
          fresh_target(leaf);
          refuse_threads = writers == 0;
          win.CreateThread = watch_thread_creation;
          unpack_pipelined(data, writers);
          std::exit(0);
        },
        testing::ExitedWithCode(2), "^Error, failed to open '.*\\\\x\\\\y' for writing\\.\n$")
        << writers << " writers";
    const leftovers left = left_in(leaf);
    EXPECT_EQ(left.files.size(), 2u) << writers << " writers";
    EXPECT_EQ(left.files.count(L"x") ? left.files.at(L"x") : "", "a file") << writers << " writers";
    EXPECT_TRUE(left.directories.empty()) << writers << " writers";
  }
}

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

std::atomic<int> writes_seen{0};

BOOL WINAPI fail_third_write_of_b_once_the_decoder_is_ahead(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                                                           LPOVERLAPPED overlapped) {
  const auto [number, path] = count_write(file);
  if (path == failing_path && number == 3) {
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

// Unpacks the failing application with `writers` writers (0: sequentially) and `write` in the
// call table; ends the process.
[[noreturn]] void unpack_undecodable(std::size_t writers, write_function write) {
  stdout_to_stderr();
  fresh_target(L"writers" + std::to_wstring(writers));
  refuse_threads = writers == 0;
  win.CreateThread = watch_thread_creation;
  win.CreateFileW = note_open;
  win.WriteFile = write;
  const failing_application failing;
  unpack_pipelined(failing.blob, writers);
  std::fputs("the unpack succeeded\n", stderr);
  std::exit(0);
}

const char* const write_failure_message =
    "^Error, couldn't unpack file to target path\\. \\(\\[Error 112\\] .*\\)\n$";
const char* const decode_failure_message = "^Error, couldn't decode attached data\\.\n$";

TEST(UnpackPipelineDeathTest, WriteFailureWhileTheDecoderIsAheadWinsOverItsLaterFailure) {
  const failing_application failing;
  const leftovers expected = {
      {{L"a.bin", failing.a}, {L"main.dll", failing.main_module}, {L"sub\\b.bin", failing.b.substr(0, 2 * chunk)}},
      {L"sub"}};
  for (const std::size_t writers : {0, 1, 2, 3}) {
    EXPECT_EXIT(unpack_undecodable(writers, fail_third_write_of_b_once_the_decoder_is_ahead),
                testing::ExitedWithCode(2), write_failure_message)
        << writers << " writers";
    EXPECT_EQ(left_in(L"writers" + std::to_wstring(writers)), expected) << writers << " writers";
  }
}

TEST(UnpackPipelineDeathTest, DecodeFailurePartWayIsReportedWhereItsBytesAreNeeded) {
  const failing_application failing;
  for (const std::size_t writers : {0, 1, 2, 3})
    EXPECT_EXIT(unpack_undecodable(writers, write_once_the_decoder_has_failed), testing::ExitedWithCode(2),
                decode_failure_message)
        << writers << " writers";

  leftovers left = left_in(L"writers0");
  for (const std::size_t writers : {1, 2, 3})
    EXPECT_EQ(left_in(L"writers" + std::to_wstring(writers)), left) << writers << " writers";
  // c.bin holds whole chunks of the bytes before the refused block and nothing more. How many
  // depends on where the decoder's steps fall: the failing step's bytes are never delivered.
  ASSERT_EQ(left.files.count(L"sub\\c.bin"), 1u);
  const std::string c = left.files[L"sub\\c.bin"];
  EXPECT_GT(c.size(), 0u);
  EXPECT_EQ(c.size() % chunk, 0u);
  EXPECT_LE(c.size(), failing_application::c_bytes_before_the_refused_block);
  EXPECT_EQ(c, failing.c.substr(0, c.size()));
  left.files.erase(L"sub\\c.bin");
  const file_tree whole = {{L"a.bin", failing.a}, {L"main.dll", failing.main_module}, {L"sub\\b.bin", failing.b}};
  EXPECT_EQ(left.files, whole);
}

// ---------------------------------------------------------------------------------------------
// An interrupt in the middle of unpacking.
//
// Wine delivers no console events to these test programs, so a thread of the test plays the
// system: it runs the handler for an interrupt while the unpack runs, and then ends the process
// as the system's own handler would. It reports on standard error whatever shows that the main
// thread, a writer or the decoder went on.

std::atomic<int> files_opened{0};
std::atomic<bool> cleaned_up{false};

void play_the_console() {
  console_control_handler(CTRL_C_EVENT);
  cleaned_up = true;
  if (WaitForSingleObject(decoder_thread, 0) != WAIT_OBJECT_0) std::fputs("the decoder still runs\n", stderr);
  // A thread that had not stopped would open or write a file meanwhile.
  Sleep(300);
  ExitProcess(0xC000013A);
}

HANDLE WINAPI open_unless_cleaned_up(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                     DWORD disposition, DWORD flags, HANDLE model) {
  if (cleaned_up) std::fputs("a file was opened after the clean-up\n", stderr);
  ++files_opened;
  return real_windows_api.CreateFileW(path, access, share, security, disposition, flags, model);
}

// The interrupt comes with the tenth write; the unpack is then well under way.
BOOL WINAPI interrupt_at_the_tenth_write(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                                         LPOVERLAPPED overlapped) {
  if (cleaned_up) std::fputs("a file was written after the clean-up\n", stderr);
  if (++writes_seen == 10) std::thread(play_the_console).detach();
  return real_windows_api.WriteFile(file, data, size, written, overlapped);
}

[[noreturn]] void unpack_until_interrupted(const std::wstring& target, const std::vector<unsigned char>& blob,
                                           std::size_t entries, std::size_t writers) {
  target_directory = target;
  win.CreateThread = watch_thread_creation;
  win.CreateFileW = open_unless_cleaned_up;
  win.WriteFile = interrupt_at_the_tenth_write;
  run_record& record = new_record();
  enter_writing_phase();
  cleanup_record.store(&record);
  unpack_pipelined(blob, writers, record);
  std::fprintf(stderr, "the unpack went on to its end: %d of %zu files\n", files_opened.load(), entries);
  std::exit(0);
}

TEST(UnpackPipelineDeathTest, InterruptStopsEveryThreadAndTheCleanUpRemovesWhatWasWritten) {
  const application app = many_entries();
  for (const std::size_t writers : {1, 2, 3}) {
    const std::wstring target = per_test_directory() + L"\\onefile_target" + std::to_wstring(writers);
    remove_tree(target);
    EXPECT_EXIT(unpack_until_interrupted(target, app.blob, app.entries.size(), writers),
                testing::ExitedWithCode(interrupted_status), "^$")
        << writers << " writers";
    EXPECT_FALSE(directory_exists(target)) << writers << " writers";
  }
}

}  // namespace
