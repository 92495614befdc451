/*
 * Mends damaged cache entries from the attached data: repair_cache_entries decodes entries in
 * manifest order, skipping the bytes of sound ones, and hands each damaged one to rewrite_entry,
 * which writes it under a fresh work suffix beside its path and renames it over that path.
 */
#include "cache/cache_repair.h"

#include "cache/cache_directory.h"
#include "diag/diag.h"
#include "payload/entry_stream.h"
#include "payload/payload_reader.h"
#include "payload/unpack.h"
#include "platform/platform.h"
#include "text/wide_text.h"

namespace {

// Writes the entry of `size` bytes to a fresh name beside `path` and renames it over `path`.
void rewrite_entry(directory_maker& directories, const wchar_t* path, std::uint64_t size) {
  wchar_t directory[path_capacity];
  if (parent_directory(path, directory)) directories.ensure_with_parents(directory, nullptr);
  wchar_t suffix[work_suffix_capacity];
  fresh_work_suffix(suffix);
  wchar_t temporary[path_capacity];
  copy_text(temporary, path_capacity, path);
  append_text(temporary, path_capacity, suffix);
  write_entry_file(temporary, size);
  // On failure the temporary is deleted before the run ends, so no working-named file stays in the
  // cache.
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
  // Nothing flagged: last stays index.count and the payload is never opened.
  if (last == index.count) return;
  open_payload(config.attached_data, config.attached_data_length);
  wchar_t entry_name[entry_name_capacity];
  // With five entries flagged at 1 and 3, last is 3: entries 0 to 3 are read, and entry 4 is never
  // decoded.
  for (std::size_t i = 0; i <= last; ++i) {
    if (read_entry_name(entry_name) == 0) fatal_error("Error, couldn't decode attached data.");
    const std::uint64_t size = read_entry_size();
    if (!damaged[i]) {
      skip_payload(size);
      continue;
    }
    wchar_t path[path_capacity];
    join_path(path, directory, entry_name);
    rewrite_entry(directories, path, size);
  }
  close_payload();
}
