#include "payload/unpack.h"

#include <cstdio>
#include <cstdlib>

#include "diag/diag.h"
#include "paths/target_directory.h"
#include "files/directories.h"
#include "payload/entry_stream.h"
#include "files/file_closer.h"
#include "payload/payload_reader.h"
#include "files/run_record.h"
#include "platform/platform.h"

namespace {

wchar_t entry_name[entry_name_capacity];
wchar_t entry_path[path_capacity];
unsigned char write_buffer[write_chunk_size];
// The file of the entry being written, or INVALID_HANDLE_VALUE between entries.
HANDLE entry_file = INVALID_HANDLE_VALUE;

void ensure_entry_directory() {
  wchar_t directory[path_capacity];
  if (!parent_directory(entry_path, directory)) return;
  if (ensure_directory(directory)) return;
  create_parent_directories(directory);
  ensure_directory(directory);
}

[[noreturn]] void open_failed() {
  std::fprintf(stderr, "Error, failed to open '%ls' for writing.\n", entry_path);
  std::exit(fatal_exit_status);
}

// Creates or replaces the entry's file as entry_file.
void open_entry_file() {
  entry_file = win.CreateFileW(entry_path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (entry_file == INVALID_HANDLE_VALUE) open_failed();
  record_written_file(entry_path);
}

void write_entry(std::uint64_t size) {
  open_entry_file();
  for (std::uint64_t remaining = size; remaining > 0;) {
    const std::size_t chunk = remaining < write_chunk_size ? static_cast<std::size_t>(remaining) : write_chunk_size;
    const unsigned char* bytes = read_payload_span(write_buffer, chunk);
    DWORD written = 0;
    if (!win.WriteFile(entry_file, bytes, static_cast<DWORD>(chunk), &written, nullptr))
      fatal_system_error("Error, couldn't unpack file to target path.", win.GetLastError());
    remaining -= chunk;
  }
  close_entry_file();
}

}  // namespace

void write_entry_file(const wchar_t* path, std::uint64_t size) {
  copy_text(entry_path, path_capacity, path);
  write_entry(size);
}

void close_entry_file() {
  if (entry_file == INVALID_HANDLE_VALUE) return;
  close_file(entry_file);
  entry_file = INVALID_HANDLE_VALUE;
}

void unpack_entries() {
  for (;;) {
    if (read_entry_name(entry_name) == 0) return;
    copy_text(entry_path, path_capacity, target_directory);
    append_text(entry_path, path_capacity, L"\\");
    append_text(entry_path, path_capacity, entry_name);
    const std::uint64_t size = read_entry_size();
    ensure_entry_directory();
    write_entry(size);
  }
}
