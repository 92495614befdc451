#include "cache/cache_repair.h"

#include "cache/cache_directory.h"
#include "diag/diag.h"
#include "payload/payload_reader.h"
#include "payload/unpack.h"
#include "platform/platform.h"
#include "text/wide_text.h"

namespace {

wchar_t entry_name[entry_name_capacity];
unsigned char skipped[write_chunk_size];

// Reads past `size` bytes of the entry stream.
void skip_entry(payload_reader& reader, std::uint64_t size) {
  for (std::uint64_t remaining = size; remaining > 0;) {
    const std::size_t chunk = remaining < write_chunk_size ? static_cast<std::size_t>(remaining) : write_chunk_size;
    if (reader.read_span(skipped, chunk) == nullptr) payload_undecodable();
    remaining -= chunk;
  }
}

// Writes the entry of `size` bytes to a fresh name beside `path` and renames it over `path`.
void rewrite_entry(payload_reader& reader, directory_maker& directories, const wchar_t* path, std::uint64_t size) {
  wchar_t directory[path_capacity];
  if (parent_directory(path, directory)) directories.ensure_with_parents(directory, nullptr);
  wchar_t suffix[work_suffix_capacity];
  fresh_work_suffix(suffix);
  wchar_t temporary[path_capacity];
  copy_text(temporary, path_capacity, path);
  append_text(temporary, path_capacity, suffix);
  write_entry_file(reader, temporary, size, skipped);
  if (!win.MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = win.GetLastError();
    win.DeleteFileW(temporary);
    fatal_path_system_error("Error, couldn't repair cache file '", path, "'.", error);
  }
}

}  // namespace

void repair_cache_entries(const cache_index& index, const build_configuration& config, directory_maker& directories,
                          const wchar_t* directory, const bool* damaged) {
  std::size_t last = index.count;
  for (std::size_t i = 0; i < index.count; ++i)
    if (damaged[i]) last = i;
  if (last == index.count) return;
  payload_reader reader(config.attached_data, config.attached_data_length);
  for (std::size_t i = 0; i <= last; ++i) {
    const std::size_t length = reader.read_entry_name(entry_name);
    std::uint64_t size = 0;
    if (length == 0 || length == entry_name_unreadable || !reader.read_entry_size(size)) payload_undecodable();
    if (!damaged[i]) {
      skip_entry(reader, size);
      continue;
    }
    wchar_t path[path_capacity];
    join_path(path, directory, entry_name);
    rewrite_entry(reader, directories, path, size);
  }
}
