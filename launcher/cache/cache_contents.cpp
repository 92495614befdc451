#include "cache/cache_contents.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "cache_manifest.h"
#include "diag/diag.h"
#include "onefile_format.h"
#include "platform/platform.h"
#include "text/wide_text.h"

namespace {

wchar_t fold(wchar_t unit) { return unit >= L'A' && unit <= L'Z' ? static_cast<wchar_t>(unit + (L'a' - L'A')) : unit; }

bool same_folded(const wchar_t* a, const wchar_t* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// FNV-1a over folded units, continued from `hash`; a listed name's hash continues its
// directory's.
constexpr std::uint32_t fnv_offset_basis = 2166136261u;
constexpr std::uint32_t fnv_prime = 16777619u;

std::uint32_t hash_folded(std::uint32_t hash, const wchar_t* units, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) hash = (hash ^ fold(units[i])) * fnv_prime;
  return hash;
}

index_table allocate_table(std::size_t count) {
  std::size_t capacity = 2;
  while (capacity < 2 * count) capacity *= 2;
  return {static_cast<std::size_t*>(std::calloc(capacity, sizeof(std::size_t))), capacity - 1};
}

// The slot holding the index that `matches`, or the empty slot where it belongs.
template <typename Matches>
std::size_t* probe(const index_table& table, std::uint32_t hash, Matches matches) {
  for (std::size_t at = hash & table.mask;; at = (at + 1) & table.mask) {
    std::size_t* slot = table.slots + at;
    if (*slot == 0 || matches(*slot - 1)) return slot;
  }
}

// The directory part of an entry's name: the units before its last backslash (none for a
// top-level file).
std::size_t directory_length(const wchar_t* name) {
  const std::ptrdiff_t separator = find_last(name, L'\\');
  return separator < 0 ? 0 : static_cast<std::size_t>(separator);
}

// Where entry `i`'s own name starts: after its directory part and backslash.
std::size_t own_name_offset(const cache_index& index, std::size_t i) {
  return index.directory_lengths[i] == 0 ? 0 : index.directory_lengths[i] + 1;
}

// The hash a listed name's hash continues: that of the directory part and its backslash.
std::uint32_t directory_hash(const wchar_t* name, std::size_t length) {
  return length == 0 ? fnv_offset_basis : hash_folded(fnv_offset_basis, name, length + 1);
}

// Adds entry `i` to the tables; `directories` holds directory numbers plus one.
void index_entry(cache_index& index, std::size_t i, index_table& directories) {
  const wchar_t* name = index.entries[i].name;
  const std::size_t length = directory_length(name);
  index.directory_lengths[i] = length;
  index.directory_hashes[i] = directory_hash(name, length);
  std::size_t* directory = probe(directories, index.directory_hashes[i], [&](std::size_t number) {
    const std::size_t other = index.directory_owners[number];
    return index.directory_lengths[other] == length && same_folded(index.entries[other].name, name, length);
  });
  if (*directory == 0) {
    index.directory_owners[index.directory_count] = i;
    *directory = ++index.directory_count;
  }
  index.entry_directories[i] = *directory - 1;
  // Hashed as find_entry hashes a listed name: its own part continues its directory's hash.
  const std::size_t prefix = own_name_offset(index, i);
  const std::size_t name_length = prefix + std::wcslen(name + prefix);
  const std::uint32_t hash = hash_folded(index.directory_hashes[i], name + prefix, name_length - prefix);
  std::size_t* slot = probe(index.by_name, hash, [&](std::size_t other) {
    return std::wcslen(index.entries[other].name) == name_length && same_folded(index.entries[other].name, name, name_length);
  });
  if (*slot == 0) *slot = i + 1;
}

// The entry named `found` (`length` units, no terminator) in the directory of entry `owner`,
// or index.count.
std::size_t find_entry(const cache_index& index, std::size_t owner, const wchar_t* found, std::size_t length) {
  const std::size_t prefix = own_name_offset(index, owner);
  const wchar_t* directory = index.entries[owner].name;
  const std::uint32_t hash = hash_folded(index.directory_hashes[owner], found, length);
  const std::size_t* slot = probe(index.by_name, hash, [&](std::size_t other) {
    const wchar_t* name = index.entries[other].name;
    return same_folded(name, directory, prefix) && same_folded(name + prefix, found, length) &&
           name[prefix + length] == L'\0';
  });
  return *slot == 0 ? index.count : *slot - 1;
}

// Lists directory `number` below `root` and marks every entry found there with its size as
// sound. A directory that cannot be opened holds nothing.
void mark_sound_entries(const cache_index& index, const wchar_t* root, std::size_t number, bool* damaged,
                        directory_listing& listing) {
  const std::size_t owner = index.directory_owners[number];
  wchar_t path[path_capacity];
  directory_path(index, root, number, path);
  // Sharing everything: a listing never keeps another start from holding, publishing or
  // removing a directory.
  const HANDLE directory =
      win.CreateFileW(path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return;
  while (win.GetFileInformationByHandleEx(directory, FileFullDirectoryInfo, listing.bytes, sizeof listing.bytes)) {
    for (const unsigned char* at = listing.bytes;;) {
      const auto* record = reinterpret_cast<const FILE_FULL_DIR_INFO*>(at);
      if (!(record->FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        const std::size_t found = find_entry(index, owner, record->FileName, record->FileNameLength / sizeof(wchar_t));
        if (found != index.count && static_cast<std::uint64_t>(record->EndOfFile.QuadPart) == index.entries[found].size)
          damaged[found] = false;
      }
      if (record->NextEntryOffset == 0) break;
      at += record->NextEntryOffset;
    }
  }
  win.CloseHandle(directory);
}

}  // namespace

cache_index load_cache_index(const unsigned char* manifest, std::uint64_t length) {
  const std::int64_t counted = onefile_format::count_manifest_entries(manifest, length);
  if (counted < 0) fatal_error("Error, couldn't decode attached data.");
  const auto count = static_cast<std::size_t>(counted);
  auto* entries = static_cast<cache_entry*>(std::malloc(count * sizeof(cache_entry)));
  cache_index index{entries,
                    count,
                    allocate_table(count),
                    static_cast<std::size_t*>(std::malloc(count * sizeof(std::size_t))),
                    static_cast<std::uint32_t*>(std::malloc(count * sizeof(std::uint32_t))),
                    static_cast<std::size_t*>(std::malloc(count * sizeof(std::size_t))),
                    static_cast<std::size_t*>(std::malloc(count * sizeof(std::size_t))),
                    0};
  index_table directories = allocate_table(count);
  if (entries == nullptr || index.by_name.slots == nullptr || index.directory_lengths == nullptr ||
      index.directory_hashes == nullptr || index.entry_directories == nullptr || index.directory_owners == nullptr ||
      directories.slots == nullptr)
    fatal_error("Error, couldn't allocate memory.");
  onefile_format::manifest_cursor cursor{manifest, length};
  onefile_format::manifest_entry entry;
  for (std::size_t i = 0; onefile_format::next_manifest_entry(cursor, entry) == onefile_format::manifest_step::entry; ++i)
    // The configuration is 2-byte aligned and every name is terminated: usable in place.
    entries[i] = {reinterpret_cast<const wchar_t*>(entry.name), entry.size};
  for (std::size_t i = 0; i < count; ++i) index_entry(index, i, directories);
  std::free(directories.slots);
  return index;
}

void directory_path(const cache_index& index, const wchar_t* root, std::size_t number, wchar_t* path) {
  const std::size_t owner = index.directory_owners[number];
  const std::size_t length = index.directory_lengths[owner];
  copy_text(path, path_capacity, root);
  if (length == 0) return;
  const std::size_t used = std::wcslen(path);
  require_bound(used + 1 + length < path_capacity);
  path[used] = L'\\';
  std::wmemcpy(path + used + 1, index.entries[owner].name, length);
  path[used + 1 + length] = L'\0';
}

std::size_t find_damaged_entries(const cache_index& index, const wchar_t* root, const bool* listed, bool* damaged,
                                 directory_listing& listing, const std::atomic<bool>* stop) {
  for (std::size_t i = 0; i < index.count; ++i) damaged[i] = listed == nullptr || listed[index.entry_directories[i]];
  for (std::size_t d = 0; d < index.directory_count; ++d) {
    if (listed != nullptr && !listed[d]) continue;
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return check_stopped;
    mark_sound_entries(index, root, d, damaged, listing);
  }
  return static_cast<std::size_t>(std::count(damaged, damaged + index.count, true));
}
