// An entry's header: its name (UTF-16LE units and a 0x0000 unit) and its 8-byte little-endian
// size. The same bytes open each entry of the entry stream and make each entry of a cached
// launcher's manifest (layout in onefile_format.h). Written by the build tool; the launcher
// reads the entry stream with its own reader and the manifest with cache_manifest.h.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace onefile_format {

// Appends `text` (no terminator) to `out` as the format stores text: UTF-16LE units and a
// 0x0000 unit. The form of entry names and of text configuration values.
void append_terminated_text(std::vector<unsigned char>& out, std::u16string_view text);

// Appends the header of an entry named `name` (no terminator) of `size` bytes to `out`.
void append_entry_header(std::vector<unsigned char>& out, std::u16string_view name, std::uint64_t size);

}  // namespace onefile_format
