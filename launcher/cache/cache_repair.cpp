#include "cache/cache_repair.h"

#include <cwchar>

#include "cache/cache_directory.h"
#include "diag/diag.h"
#include "payload/payload_reader.h"
#include "payload/unpack.h"
#include "platform/platform.h"
#include "text/wide_text.h"

namespace {

// Writes the entry of `size` bytes to a fresh name beside `path` and renames it over `path`,
// through `chunk` (write_chunk_size bytes).
void rewrite_entry(payload_reader& reader, directory_maker& directories, const wchar_t* path, std::uint64_t size,
                   unsigned char* chunk) {
  wchar_t directory[path_capacity];
  if (parent_directory(path, directory)) directories.ensure_with_parents(directory, nullptr);
  wchar_t suffix[work_suffix_capacity];
  fresh_work_suffix(suffix);
  wchar_t temporary[path_capacity];
  copy_text(temporary, path_capacity, path);
  append_text(temporary, path_capacity, suffix);
  write_entry_file(reader, temporary, size, chunk);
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
  unpack_scratch scratch;
  const std::size_t directory_length = std::wcslen(directory);
  for (std::size_t i = 0; i <= last; ++i) {
    const entry_header header = read_entry_header(reader, i, directory, directory_length, scratch);
    if (header.failure.happened()) report_unpack_failure(header.failure);
    if (header.end) payload_undecodable();
    if (!damaged[i]) {
      if (!skip_entry_content(reader, header.size)) payload_undecodable();
      continue;
    }
    rewrite_entry(reader, directories, scratch.path, header.size, scratch.chunk);
  }
}
