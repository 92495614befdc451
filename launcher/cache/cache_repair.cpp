#include "cache/cache_repair.h"

#include <cstdio>

#include "cache/cache_contents.h"
#include "cache/cache_directory.h"
#include "diag/diag.h"
#include "text/wide_text.h"
#include "files/directories.h"
#include "payload/entry_stream.h"
#include "payload/payload_reader.h"
#include "payload/unpack.h"
#include "platform/platform.h"

namespace {

wchar_t entry_name[entry_name_capacity];
unsigned char skipped[write_chunk_size];

// Reads past `size` bytes of the entry stream.
void skip_entry(std::uint64_t size) {
  for (std::uint64_t remaining = size; remaining > 0;) {
    const std::size_t chunk = remaining < write_chunk_size ? static_cast<std::size_t>(remaining) : write_chunk_size;
    read_payload_span(skipped, chunk);
    remaining -= chunk;
  }
}

[[noreturn]] void replace_failed(const wchar_t* path, DWORD error) {
  char message[path_capacity * 3];
  std::snprintf(message, sizeof message, "Error, couldn't repair cache file '%ls'.", path);
  fatal_system_error(message, error);
}

// Writes the entry of `size` bytes to a fresh name beside `path` and renames it over `path`.
void rewrite_entry(const wchar_t* path, std::uint64_t size) {
  wchar_t directory[path_capacity];
  if (parent_directory(path, directory) && !ensure_directory(directory)) {
    create_parent_directories(directory);
    ensure_directory(directory);
  }
  wchar_t suffix[work_suffix_capacity];
  fresh_work_suffix(suffix);
  wchar_t temporary[path_capacity];
  copy_text(temporary, path_capacity, path);
  append_text(temporary, path_capacity, suffix);
  write_entry_file(temporary, size);
  if (!win.MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = win.GetLastError();
    win.DeleteFileW(temporary);
    replace_failed(path, error);
  }
}

}  // namespace

void repair_cache_entries(const wchar_t* directory, const bool* damaged) {
  std::size_t last = cache_entry_count;
  for (std::size_t i = 0; i < cache_entry_count; ++i)
    if (damaged[i]) last = i;
  if (last == cache_entry_count) return;
  open_payload();
  for (std::size_t i = 0; i <= last; ++i) {
    if (read_entry_name(entry_name) == 0) fatal_error("Error, couldn't decode attached data.");
    const std::uint64_t size = read_entry_size();
    if (!damaged[i]) {
      skip_entry(size);
      continue;
    }
    wchar_t path[path_capacity];
    copy_text(path, path_capacity, directory);
    append_text(path, path_capacity, L"\\");
    append_text(path, path_capacity, entry_name);
    rewrite_entry(path, size);
  }
  close_payload();
}
