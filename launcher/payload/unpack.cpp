#include "payload/unpack.h"

#include "diag/diag.h"
#include "files/file_closer.h"
#include "payload/entry_stream.h"
#include "payload/payload_reader.h"
#include "platform/platform.h"

std::atomic<std::uint64_t> unpacked_bytes{0};

namespace {

// The walk's scratch, on the main thread only.
wchar_t entry_name[entry_name_capacity];
wchar_t entry_path[path_capacity];
unsigned char write_buffer[write_chunk_size];
// The file of the entry being written, or INVALID_HANDLE_VALUE between entries.
HANDLE entry_file = INVALID_HANDLE_VALUE;

// Creates or replaces the file `path` as entry_file, and tells `record` (when not null).
void open_entry_file(const wchar_t* path, run_record* record) {
  entry_file = win.CreateFileW(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (entry_file == INVALID_HANDLE_VALUE) entry_open_failed(path);
  if (record != nullptr) record->file_written(path);
}

void write_entry(const wchar_t* path, std::uint64_t size, run_record* record) {
  open_entry_file(path, record);
  for (std::uint64_t remaining = size; remaining > 0;) {
    const std::size_t chunk = remaining < write_chunk_size ? static_cast<std::size_t>(remaining) : write_chunk_size;
    const unsigned char* bytes = read_payload_span(write_buffer, chunk);
    DWORD written = 0;
    if (!win.WriteFile(entry_file, bytes, static_cast<DWORD>(chunk), &written, nullptr))
      entry_write_failed(win.GetLastError());
    unpacked_bytes.fetch_add(chunk, std::memory_order_relaxed);
    remaining -= chunk;
  }
  close_entry_file();
}

}  // namespace

void entry_open_failed(const wchar_t* path) { fatal_path_error("Error, failed to open '", path, "' for writing."); }

void entry_write_failed(std::uint32_t error) { fatal_system_error("Error, couldn't unpack file to target path.", error); }

void write_entry_file(const wchar_t* path, std::uint64_t size) { write_entry(path, size, nullptr); }

void close_entry_file() {
  if (entry_file == INVALID_HANDLE_VALUE) return;
  close_file(entry_file);
  entry_file = INVALID_HANDLE_VALUE;
}

void unpack_entries(const unpack_target& target, const entry_handoff* handoff) {
  for (;;) {
    if (read_entry_name(entry_name) == 0) return;
    join_path(entry_path, target.record.target(), entry_name);
    const std::uint64_t size = read_entry_size();
    if (handoff != nullptr) handoff->prepare(entry_path);
    wchar_t directory[path_capacity];
    if (parent_directory(entry_path, directory)) target.directories.ensure_with_parents(directory, &target.record);
    if (handoff != nullptr && handoff->take(entry_path, size))
      skip_payload(size);
    else
      write_entry(entry_path, size, &target.record);
  }
}
