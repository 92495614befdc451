#include "cache/cache_times.h"

#include <algorithm>
#include <cstdlib>

#include "diag/diag.h"
#include "platform/platform.h"
#include "process/clock.h"
#include "text/wide_text.h"

namespace {

// "ZOTIMES1" in the first word: what the file is, and its layout's version.
constexpr std::uint64_t record_tag = 0x3153454D49544F5AULL;

// Words around the times: the tag and the count before them, the checksum after.
constexpr std::size_t record_overhead = 3;

// FNV-1a over 64-bit words, with its 64-bit offset basis and prime.
std::uint64_t checksum(const std::uint64_t* words, std::size_t count) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (std::size_t i = 0; i < count; ++i) hash = (hash ^ words[i]) * 1099511628211ULL;
  return hash;
}

constexpr std::uint64_t filetime_second = 10000000;

std::uint64_t margin_of(std::uint64_t time) {
  return time % filetime_second == 0 ? whole_second_settle_margin : settle_margin;
}

// The last-write time of `path` when it is a plain directory (`directory`) or a plain file, no
// link either way; else 0.
std::uint64_t last_write_time(const wchar_t* path, bool directory) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!win.GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return 0;
  const DWORD kind = data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  if (kind != (directory ? FILE_ATTRIBUTE_DIRECTORY : 0)) return 0;
  return file_time_value(data.ftLastWriteTime);
}

}  // namespace

bool time_settled(std::uint64_t time, std::uint64_t now) { return time <= now && now - time >= margin_of(time); }

times_record allocate_times_record(std::size_t count) {
  // One word more than the record: a read asks for it, so that a longer file shows.
  auto* words = static_cast<std::uint64_t*>(std::calloc(count + record_overhead + 1, sizeof(std::uint64_t)));
  if (words == nullptr) fatal_error("Error, couldn't allocate memory.");
  return {words, count};
}

std::size_t times_record_bytes(std::size_t count) { return (count + record_overhead) * sizeof(std::uint64_t); }

void seal_times_record(const times_record& record) {
  record.words[0] = record_tag;
  record.words[1] = record.count;
  record.words[record.count + 2] = checksum(record.words, record.count + 2);
}

bool times_record_sound(const times_record& record) {
  return record.words[0] == record_tag && record.words[1] == record.count &&
         record.words[record.count + 2] == checksum(record.words, record.count + 2);
}

void read_times_record(const wchar_t* path, const times_record& record) {
  const DWORD bytes = static_cast<DWORD>(times_record_bytes(record.count));
  // Sharing deletion: a start that finds damage may remove the index while another reads it.
  const HANDLE file = win.CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD read = 0;
  const bool whole = file != INVALID_HANDLE_VALUE &&
                     win.ReadFile(file, record.words, bytes + sizeof(std::uint64_t), &read, nullptr) && read == bytes;
  if (file != INVALID_HANDLE_VALUE) win.CloseHandle(file);
  if (!whole || !times_record_sound(record)) std::fill(record.times(), record.times() + record.count, 0);
}

bool write_times_record(const wchar_t* path, const times_record& record) {
  seal_times_record(record);
  const std::uint64_t before = current_file_time();
  const HANDLE file = win.CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD bytes = static_cast<DWORD>(times_record_bytes(record.count));
  DWORD flags = 0;
  DWORD written = 0;
  bool kept = win.GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
              (flags & FILE_PERSISTENT_ACLS) && win.WriteFile(file, record.words, bytes, &written, nullptr) &&
              written == bytes;
  win.CloseHandle(file);
  if (kept) {
    // The stamp the volume gave the index, read once the file is closed.
    const std::uint64_t stamp = last_write_time(path, false);
    kept = stamp != 0 && stamp + margin_of(stamp) >= before;
  }
  if (!kept) win.DeleteFileW(path);
  return kept;
}

std::size_t take_directory_times(const cache_index& index, const wchar_t* root, std::uint64_t* times, bool* listed) {
  // Read before any directory's time: a change after this moment gets a later time than any
  // time settled by it.
  const std::uint64_t now = current_file_time();
  std::size_t count = 0;
  for (std::size_t d = 0; d < index.directory_count; ++d) {
    wchar_t path[path_capacity];
    directory_path(index, root, d, path);
    // The directory's own attributes (GetFileAttributesExW opens it), not its entry in its
    // parent's listing, which NTFS updates lazily.
    const std::uint64_t time = last_write_time(path, true);
    listed[d] = time == 0 || time != times[d];
    if (!listed[d]) continue;
    times[d] = time_settled(time, now) ? time : 0;
    ++count;
  }
  return count;
}
