// Reading the manifest of a cached launcher: every entry's name and size, in the attached
// data's order, as the build tool stored them in the configuration (layout in onefile_format.h;
// the build tool writes it as the entries' headers one after another, entry_header.h).
//
// Pure and free of Windows headers: the launcher reads its own manifest with it, and the host
// tests read what the build tool writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace onefile_format {

// One manifest entry: `name_units` UTF-16LE units at `name`, followed by a 0x0000 unit (so a
// 2-byte aligned name can be used in place as a terminated text), and the entry's size.
struct manifest_entry {
  const unsigned char* name;
  std::size_t name_units;
  std::uint64_t size;
};

// Where a walk over the manifest's bytes stands.
struct manifest_cursor {
  const unsigned char* at;
  std::uint64_t left;
};

enum class manifest_step { entry, end, malformed };

// Reads the entry at `cursor` into `entry` and advances past it: manifest_step::entry. At the
// end of the bytes: manifest_step::end. A name that is empty, longer than an entry name may be
// (onefile_format::max_name_units) or unterminated, or a size field cut short, gives
// manifest_step::malformed, and the walk must stop.
manifest_step next_manifest_entry(manifest_cursor& cursor, manifest_entry& entry);

// Walks the whole manifest of `length` bytes at `bytes`: its number of entries, or -1 when it
// is malformed anywhere or holds no entry at all (every application has its main module).
std::int64_t count_manifest_entries(const unsigned char* bytes, std::uint64_t length);

}  // namespace onefile_format
