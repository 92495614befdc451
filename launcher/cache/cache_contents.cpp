#include "cache/cache_contents.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "diag/diag.h"
#include "driver/build_config.h"
#include "onefile_format.h"
#include "paths/wide_text.h"
#include "payload/cache_manifest.h"
#include "platform/platform.h"

const cache_entry* cache_entries = nullptr;
std::size_t cache_entry_count = 0;

namespace {

// Entry indices ordered by name (ASCII case folded, as the file system would match most
// names), for lookups while a directory is listed; and each entry's directory part length.
std::size_t* by_name = nullptr;
std::size_t* directory_lengths = nullptr;

// The distinct directory parts of the entries, for the one search of each: the first entry
// holding each. Applications have few directories, so a plain list serves.
std::size_t* directory_owners = nullptr;
std::size_t directory_count = 0;

int compare_names(const wchar_t* a, const wchar_t* b) { return _wcsicmp(a, b); }

// Length of the directory part of `name` (0 for a top-level file).
std::size_t directory_length(const wchar_t* name) {
  const std::ptrdiff_t separator = find_last(name, L'\\');
  return separator < 0 ? 0 : static_cast<std::size_t>(separator);
}

// The entry named `name`, or cache_entry_count.
std::size_t find_entry(const wchar_t* name) {
  const std::size_t* begin = by_name;
  const std::size_t* end = by_name + cache_entry_count;
  const std::size_t* found = std::lower_bound(begin, end, name, [](std::size_t index, const wchar_t* wanted) {
    return compare_names(cache_entries[index].name, wanted) < 0;
  });
  return found != end && compare_names(cache_entries[*found].name, name) == 0 ? *found : cache_entry_count;
}

// Lists the directory `relative` (`length` units of an entry name, none for the top) below
// `root` and marks every entry found there with its size as sound.
void mark_sound_entries(const wchar_t* root, const wchar_t* relative, std::size_t length, bool* damaged) {
  // `name` holds the directory part and a backslash, then each found file's name after it.
  constexpr std::size_t name_room = onefile_format::name_capacity + MAX_PATH;
  wchar_t name[name_room];
  require_bound(length + 1 < onefile_format::name_capacity);
  std::wmemcpy(name, relative, length);
  name[length] = L'\\';
  name[length + 1] = L'\0';
  wchar_t pattern[path_capacity];
  copy_text(pattern, path_capacity, root);
  append_text(pattern, path_capacity, L"\\");
  if (length > 0) append_text(pattern, path_capacity, name);
  append_text(pattern, path_capacity, L"*");
  const std::size_t prefix = length > 0 ? length + 1 : 0;
  WIN32_FIND_DATAW found;
  const HANDLE search =
      win.FindFirstFileExW(pattern, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    copy_text(name + prefix, name_room - prefix, found.cFileName);
    const std::size_t index = find_entry(name);
    if (index == cache_entry_count) continue;
    const std::uint64_t size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    if (size == cache_entries[index].size) damaged[index] = false;
  } while (win.FindNextFileW(search, &found));
  win.FindClose(search);
}

}  // namespace

void load_cache_entries() {
  const std::int64_t count = count_manifest_entries(build_manifest, build_manifest_length);
  directory_count = 0;
  if (count < 0) fatal_error("Error, couldn't decode attached data.");
  auto* entries = static_cast<cache_entry*>(std::malloc(static_cast<std::size_t>(count) * sizeof(cache_entry)));
  const std::size_t index_bytes = static_cast<std::size_t>(count) * sizeof(std::size_t);
  by_name = static_cast<std::size_t*>(std::malloc(index_bytes));
  directory_lengths = static_cast<std::size_t*>(std::malloc(index_bytes));
  directory_owners = static_cast<std::size_t*>(std::malloc(index_bytes));
  if (entries == nullptr || by_name == nullptr || directory_lengths == nullptr || directory_owners == nullptr)
    fatal_error("Error, couldn't allocate memory.");
  manifest_cursor cursor{build_manifest, build_manifest_length};
  manifest_entry entry;
  for (std::size_t i = 0; next_manifest_entry(cursor, entry) == manifest_step::entry; ++i) {
    // The configuration is 2-byte aligned and every name is terminated: usable in place.
    entries[i] = {reinterpret_cast<const wchar_t*>(entry.name), entry.size};
    by_name[i] = i;
    directory_lengths[i] = directory_length(entries[i].name);
    bool known = false;
    for (std::size_t d = 0; d < directory_count && !known; ++d) {
      const std::size_t owner = directory_owners[d];
      known = directory_lengths[owner] == directory_lengths[i] &&
              _wcsnicmp(entries[owner].name, entries[i].name, directory_lengths[i]) == 0;
    }
    if (!known) directory_owners[directory_count++] = i;
  }
  cache_entries = entries;
  cache_entry_count = static_cast<std::size_t>(count);
  std::sort(by_name, by_name + cache_entry_count,
            [](std::size_t a, std::size_t b) { return compare_names(cache_entries[a].name, cache_entries[b].name) < 0; });
}

std::size_t find_damaged_entries(const wchar_t* directory, bool* damaged) {
  std::fill(damaged, damaged + cache_entry_count, true);
  for (std::size_t d = 0; d < directory_count; ++d) {
    const std::size_t owner = directory_owners[d];
    mark_sound_entries(directory, cache_entries[owner].name, directory_lengths[owner], damaged);
  }
  return static_cast<std::size_t>(std::count(damaged, damaged + cache_entry_count, true));
}
