// The formats that the build tool writes and the launcher reads: the attached data (the packed
// application) and the payload section of a launcher image. One definition, free of Windows
// headers and of any library, shared by the launcher, the build tool on every host and the tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace onefile_format {

// ---------------------------------------------------------------------------------------------
// Attached data
//
//   "KAY" | one zstd frame whose content is the entry stream | zero padding | 8-byte trailer
//
// The padding brings the trailer to a multiple of 8 bytes from the start of the attached data;
// the trailer holds that offset as a little-endian uint64. The launcher gives padding and
// trailer no meaning: it stops decoding at the entry stream's end marker.
//
// Entry stream: entries of a name (k >= 1 UTF-16LE units and a 0x0000 unit), an 8-byte
// little-endian size and that many content bytes, ended by a lone 0x0000 unit. Fields follow
// each other with no alignment. The first entry is the main module.
// ---------------------------------------------------------------------------------------------

// The bytes that open the attached data.
inline constexpr unsigned char attached_data_header[] = {0x4B, 0x41, 0x59};  // "KAY"
inline constexpr std::size_t attached_data_header_size = sizeof attached_data_header;

// The first bytes of every regular zstd frame; header and frame magic together mark the attached
// data inside a larger file.
inline constexpr unsigned char zstd_frame_magic[] = {0x28, 0xB5, 0x2F, 0xFD};

// Largest window log that the launcher's decoder accepts with its default parameters (2^27).
inline constexpr int max_window_log = 27;

// The trailer's alignment, relative to the start of the attached data, and its length.
inline constexpr std::size_t trailer_alignment = 8;
inline constexpr std::size_t trailer_size = 8;

// Longest entry name in UTF-16 units, terminating unit excluded; a name buffer of
// `name_capacity` units holds any name with its terminator.
inline constexpr std::size_t max_name_units = 1023;
inline constexpr std::size_t name_capacity = max_name_units + 1;

// Length of the size field after each name, and of the end marker.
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

// Stores `value` in `length` (at most 8) bytes at `out`, least significant byte first, as every
// integer of these formats is stored, whatever the host's byte order.
constexpr void store_little_endian(std::uint64_t value, unsigned char* out, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Reads `length` (at most 8) bytes at `in`, least significant byte first.
constexpr std::uint64_t load_little_endian(const unsigned char* in, std::size_t length) {
  std::uint64_t value = 0;
  for (std::size_t i = length; i > 0; --i) value = (value << 8) | in[i - 1];
  return value;
}

// ---------------------------------------------------------------------------------------------
// Payload section of a launcher image
//
// A launcher template carries a section named `payload_section_name`, placed after every
// section that code refers to: only the resources and the base relocations follow it. The build
// tool grows it to hold the build's configuration and attached data, and moves the two sections
// after it, so nothing that code addresses ever moves. The launcher reaches the section through
// a symbol at its start; it never searches its file.
//
// Section layout (all integers little-endian, offsets from the start of the section):
//   0   8  payload_section_magic
//   8   4  layout version (payload_layout_version)
//   12  4  zero
//   16  8  offset of the configuration     24  8  its length in bytes
//   32  8  offset of the attached data     40  8  its length in bytes
// A template's section holds the magic and zero offsets and lengths: nothing has been written.
//
// Configuration: a sequence of records, each a 2-byte tag, 2 zero bytes, a 4-byte value length
// and the value, padded with zeros to a multiple of 4 bytes. Text values are UTF-16LE with their
// terminating 0x0000 unit included in the length. Each tag appears at most once.
//
// A cached launcher (built with --cache) also carries the content id, the manifest and the
// housekeeping scope; the content id's presence is what selects the cached mode. The manifest
// lists every entry of the attached data in its order, each as its name (UTF-16LE units and a
// 0x0000 unit) followed by its 8-byte little-endian size, with no alignment: the entry stream's
// headers one after another (entry_header.h), so that the launcher knows every file's name and
// size without decoding anything.
//
// A launcher with a splash picture carries the picture and the unpacked size; one built not to
// show error dialogs carries the error_dialog record. A build without these choices carries
// none of the three.
//
// The main module's name is recorded under one of two tags, which also says its kind: a DLL
// (loaded in the child, which calls its run_code) under main_module, a program (an EXE, started
// as the child itself) under main_program. A launcher or tool that predates programs skips the
// unknown tag: such a launcher finds no main module and ends with its message for a damaged
// configuration instead of loading an EXE as a DLL, and such a tool lists and verifies the
// entries as they are (the program first).
// ---------------------------------------------------------------------------------------------

inline constexpr char payload_section_name[] = ".onefile";
inline constexpr unsigned char payload_section_magic[8] = {'Z', 'O', 'B', 'R', 'I', 'N', 'P', 'S'};
inline constexpr std::uint32_t payload_layout_version = 1;
inline constexpr std::size_t payload_header_size = 48;
// The attached data starts at a multiple of this from the section's start.
inline constexpr std::size_t attached_data_alignment = 16;

// Offsets of the header's fields.
inline constexpr std::size_t payload_version_offset = 8;
inline constexpr std::size_t payload_configuration_offset = 16;
inline constexpr std::size_t payload_configuration_length = 24;
inline constexpr std::size_t payload_attached_data_offset = 32;
inline constexpr std::size_t payload_attached_data_length = 40;

// Configuration records.
inline constexpr std::size_t record_header_size = 8;
inline constexpr std::size_t record_alignment = 4;

enum class configuration_tag : std::uint16_t {
  path_spec = 1,        // text: the target directory's path spec
  company = 2,          // text: {COMPANY}, also the version information's CompanyName
  product = 3,          // text: {PRODUCT}, also ProductName
  version = 4,          // text: {VERSION}
  file_version = 5,     // text: {FILE_VERSION}
  product_version = 6,  // text: {PRODUCT_VERSION}
  main_module = 7,      // text: the first entry's name, the main module
  content_id = 8,       // text: cached mode; content_id_length lower-case hex digits naming the
                        // attached data, also the path spec's last level
  manifest = 9,         // bytes (not a text): cached mode; the entries' names and sizes
  housekeeping = 10,    // bytes (not a text): cached mode; one byte, a housekeeping_scope
  splash = 11,          // bytes (not a text): the splash picture, a PNG file as it is
  unpacked_size = 12,   // bytes (not a text): with a splash; the sum of the entries' sizes, an
                        // 8-byte little-endian number, the whole of the unpack's progress
  error_dialog = 13,    // bytes (not a text): one byte, an error_dialog_setting; without the
                        // record a GUI launcher shows the dialog where it is due
  main_program = 14,    // text: the first entry's name when the main module is a program (an
                        // EXE that the launcher starts as a process of its own), in place of
                        // main_module
};

// One past the highest tag above. A reader skips records with other tags, so that a later
// build tool may add records that an older launcher does not know.
inline constexpr std::uint16_t configuration_tag_end = 15;

// Whether the value of `tag` is a text (UTF-16LE units and the only 0x0000 unit, at its end)
// rather than bytes of its own layout.
constexpr bool is_text_tag(configuration_tag tag) {
  return tag != configuration_tag::manifest && tag != configuration_tag::housekeeping &&
         tag != configuration_tag::splash && tag != configuration_tag::unpacked_size &&
         tag != configuration_tag::error_dialog;
}

// Length of the unpacked_size record's value.
inline constexpr std::size_t unpacked_size_length = 8;

// Whether a GUI launcher whose fatal message would reach nobody (no standard stream for it)
// also shows it in a dialog. A build records only `never`; any other value counts as shown.
enum class error_dialog_setting : std::uint8_t {
  never = 0,
};

// Where a cached launcher looks for other caches of its product that nobody used for long. A
// cache without the record keeps house in its parent alone.
enum class housekeeping_scope : std::uint8_t {
  cache_parent = 1,        // the cache's parent alone (a parent of the user's own choosing)
  product_versions = 2,    // every directory in the cache's grandparent: the spec's parent ends
                           // in {PRODUCT}\{VERSION}, so these are the product's version levels
};

// Hex digits of a content id: a 64-bit hash of the attached data's bytes.
inline constexpr std::size_t content_id_length = 16;

// Length of a record whose value is `value_length` bytes long, header and padding included.
constexpr std::uint64_t record_length(std::uint64_t value_length) {
  return record_header_size + (value_length + record_alignment - 1) / record_alignment * record_alignment;
}

// Offset of the attached data in a section whose configuration ends at `configuration_end`.
constexpr std::uint64_t attached_data_offset_after(std::uint64_t configuration_end) {
  return (configuration_end + attached_data_alignment - 1) / attached_data_alignment * attached_data_alignment;
}

}  // namespace onefile_format
