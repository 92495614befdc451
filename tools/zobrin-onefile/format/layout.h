// Layout of the attached data, shared by the writer and the reader.
//
//   "KAY" | one zstd frame (the entry stream) | zero padding | 8-byte trailer
//
// The padding brings the trailer to a multiple of 8 bytes from the start of the attached data;
// the trailer holds that offset as a little-endian uint64. The entry stream is a sequence of
// entries (UTF-16LE name, 0x0000 unit, uint64 LE size, content) ended by a lone 0x0000 unit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace onefile {

// The bytes that open the attached data.
inline constexpr unsigned char header_magic[] = {'K', 'A', 'Y'};
inline constexpr std::size_t header_size = sizeof header_magic;

// The first bytes of every regular zstd frame. The frame follows the header directly, so the
// two together mark the attached data inside a larger image.
inline constexpr unsigned char zstd_frame_magic[] = {0x28, 0xB5, 0x2F, 0xFD};

// The trailer's alignment, relative to the start of the attached data, and its length.
inline constexpr std::size_t trailer_alignment = 8;
inline constexpr std::size_t trailer_size = 8;

// Longest entry name in UTF-16 units, terminator excluded: the launcher keeps a name in a
// buffer of 1024 units.
inline constexpr std::size_t max_name_units = 1023;

// Largest window log the launcher's decoder accepts with its default parameters (2^27 bytes).
inline constexpr int max_window_log = 27;

// Length of the size field that follows each name, and of the end marker.
inline constexpr std::size_t size_field_length = 8;
inline constexpr std::size_t end_marker_length = 2;

// Number of zero bytes between the end of the frame and the trailer, given the frame's end as an
// offset from the start of the attached data.
constexpr std::uint64_t padding_before_trailer(std::uint64_t frame_end) {
  return (trailer_alignment - frame_end % trailer_alignment) % trailer_alignment;
}

// Length in the entry stream of an entry's name (with its terminator) and size fields.
constexpr std::uint64_t entry_header_length(std::size_t name_units) {
  return (name_units + 1) * 2 + size_field_length;
}

}  // namespace onefile
