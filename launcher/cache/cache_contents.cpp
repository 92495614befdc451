#include "cache/cache_contents.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "diag/diag.h"
#include "config/build_config.h"
#include "cache_manifest.h"
#include "onefile_format.h"
#include "text/wide_text.h"
#include "platform/platform.h"

const cache_entry* cache_entries = nullptr;
std::size_t cache_entry_count = 0;

namespace {

using onefile_format::manifest_cursor;
using onefile_format::manifest_entry;
using onefile_format::manifest_step;

// Names are matched with ASCII letters case folded, as the file system matches most names; the
// build tool refuses names that differ only so.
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

// An open-addressing table of entry indices plus one (0: empty slot), at most half full.
struct index_table {
  std::size_t* slots = nullptr;
  std::size_t mask = 0;
};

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

// Every entry by its whole name; the directory part's length and hash of each entry; and the
// distinct directory parts, each by the first entry holding it.
index_table entries_by_name;
std::size_t* directory_lengths = nullptr;
std::uint32_t* directory_hashes = nullptr;
std::size_t* directory_owners = nullptr;
std::size_t directory_count = 0;

// The directory part of an entry's name: the units before its last backslash (none for a
// top-level file); and the hash a listed name's hash continues: that of the part and its
// backslash.
std::size_t directory_length(const wchar_t* name) {
  const std::ptrdiff_t separator = find_last(name, L'\\');
  return separator < 0 ? 0 : static_cast<std::size_t>(separator);
}

// Where entry `index`'s own name starts: after its directory part and backslash.
std::size_t own_name_offset(std::size_t index) { return directory_lengths[index] == 0 ? 0 : directory_lengths[index] + 1; }

std::uint32_t directory_hash(const wchar_t* name, std::size_t length) {
  return length == 0 ? fnv_offset_basis : hash_folded(fnv_offset_basis, name, length + 1);
}

// Adds entry `index` to the tables.
void index_entry(std::size_t index, index_table& directories) {
  const wchar_t* name = cache_entries[index].name;
  const std::size_t length = directory_length(name);
  directory_lengths[index] = length;
  directory_hashes[index] = directory_hash(name, length);
  std::size_t* directory = probe(directories, directory_hashes[index], [&](std::size_t other) {
    return directory_lengths[other] == length && same_folded(cache_entries[other].name, name, length);
  });
  if (*directory == 0) {
    *directory = index + 1;
    directory_owners[directory_count++] = index;
  }
  // Hashed as find_entry hashes a listed name: its own part continues its directory's hash.
  const std::size_t prefix = own_name_offset(index);
  const std::size_t name_length = prefix + std::wcslen(name + prefix);
  const std::uint32_t hash = hash_folded(directory_hashes[index], name + prefix, name_length - prefix);
  std::size_t* slot = probe(entries_by_name, hash, [&](std::size_t other) {
    return std::wcslen(cache_entries[other].name) == name_length && same_folded(cache_entries[other].name, name, name_length);
  });
  if (*slot == 0) *slot = index + 1;
}

// The entry named `found` (`length` units, no terminator) in the directory of entry `owner`,
// or cache_entry_count.
std::size_t find_entry(std::size_t owner, const wchar_t* found, std::size_t length) {
  const std::size_t prefix = own_name_offset(owner);
  const wchar_t* directory = cache_entries[owner].name;
  const std::uint32_t hash = hash_folded(directory_hashes[owner], found, length);
  const std::size_t* slot = probe(entries_by_name, hash, [&](std::size_t other) {
    const wchar_t* name = cache_entries[other].name;
    return same_folded(name, directory, prefix) && same_folded(name + prefix, found, length) &&
           name[prefix + length] == L'\0';
  });
  return *slot == 0 ? cache_entry_count : *slot - 1;
}

// Room for one batch of a directory's listing: a few hundred names per call.
constexpr DWORD listing_bytes = 64 * 1024;
alignas(8) unsigned char listing[listing_bytes];

// Lists the directory of entry `owner` below `root` and marks every entry found there with its
// size as sound. A directory that cannot be opened holds nothing.
void mark_sound_entries(const wchar_t* root, std::size_t owner, bool* damaged) {
  wchar_t path[path_capacity];
  copy_text(path, path_capacity, root);
  const std::size_t length = directory_lengths[owner];
  if (length > 0) {
    wchar_t relative[onefile_format::name_capacity];
    require_bound(length < onefile_format::name_capacity);
    std::wmemcpy(relative, cache_entries[owner].name, length);
    relative[length] = L'\0';
    append_text(path, path_capacity, L"\\");
    append_text(path, path_capacity, relative);
  }
  // Sharing everything: a listing never keeps another start from holding, publishing or
  // removing a directory.
  const HANDLE directory =
      win.CreateFileW(path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return;
  while (win.GetFileInformationByHandleEx(directory, FileFullDirectoryInfo, listing, listing_bytes)) {
    for (const unsigned char* at = listing;;) {
      const auto* record = reinterpret_cast<const FILE_FULL_DIR_INFO*>(at);
      if (!(record->FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        const std::size_t index = find_entry(owner, record->FileName, record->FileNameLength / sizeof(wchar_t));
        if (index != cache_entry_count && static_cast<std::uint64_t>(record->EndOfFile.QuadPart) == cache_entries[index].size)
          damaged[index] = false;
      }
      if (record->NextEntryOffset == 0) break;
      at += record->NextEntryOffset;
    }
  }
  win.CloseHandle(directory);
}

}  // namespace

void load_cache_entries() {
  const std::int64_t count = onefile_format::count_manifest_entries(build_manifest, build_manifest_length);
  if (count < 0) fatal_error("Error, couldn't decode attached data.");
  const auto entry_count = static_cast<std::size_t>(count);
  auto* entries = static_cast<cache_entry*>(std::malloc(entry_count * sizeof(cache_entry)));
  directory_lengths = static_cast<std::size_t*>(std::malloc(entry_count * sizeof(std::size_t)));
  directory_hashes = static_cast<std::uint32_t*>(std::malloc(entry_count * sizeof(std::uint32_t)));
  directory_owners = static_cast<std::size_t*>(std::malloc(entry_count * sizeof(std::size_t)));
  entries_by_name = allocate_table(entry_count);
  index_table directories = allocate_table(entry_count);
  if (entries == nullptr || directory_lengths == nullptr || directory_hashes == nullptr ||
      directory_owners == nullptr || entries_by_name.slots == nullptr || directories.slots == nullptr)
    fatal_error("Error, couldn't allocate memory.");
  manifest_cursor cursor{build_manifest, build_manifest_length};
  manifest_entry entry;
  for (std::size_t i = 0; onefile_format::next_manifest_entry(cursor, entry) == manifest_step::entry; ++i)
    // The configuration is 2-byte aligned and every name is terminated: usable in place.
    entries[i] = {reinterpret_cast<const wchar_t*>(entry.name), entry.size};
  cache_entries = entries;
  cache_entry_count = entry_count;
  directory_count = 0;
  for (std::size_t i = 0; i < entry_count; ++i) index_entry(i, directories);
  std::free(directories.slots);
}

std::size_t find_damaged_entries(const wchar_t* directory, bool* damaged) {
  std::fill(damaged, damaged + cache_entry_count, true);
  for (std::size_t d = 0; d < directory_count; ++d) mark_sound_entries(directory, directory_owners[d], damaged);
  return static_cast<std::size_t>(std::count(damaged, damaged + cache_entry_count, true));
}
