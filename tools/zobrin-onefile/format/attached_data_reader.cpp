/*
 * Decodes the entry stream of located attached data. Each entry is a zero-terminated little-endian
 * UTF-16 name, a size field and that many content bytes, and an empty name ends the stream.
 * read_attached_data locates the frame, loops over the entries, checks each name before the
 * visitor sees it and tallies a summary. FrameSource must then report nothing after the end
 * marker.
 */
#include "format/attached_data_reader.h"

#include "base/onefile_error.h"
#include "base/unicode.h"
#include "format/blob_locator.h"
#include "format/entry_name.h"
#include "format/frame_source.h"
#include "onefile_format.h"

namespace onefile {
namespace {

// How much entry content is handed to the visitor at once.
constexpr std::size_t content_chunk_size = 1 << 16;

// How much of an overlong name a message shows.
constexpr std::size_t shown_name_prefix = 40;

// Reads the name that opens an entry; empty for the end marker.
std::u16string read_name(FrameSource& source) {
  std::u16string name;
  for (;;) {
    unsigned char unit[2];
    source.read_exact(unit, sizeof unit, "a name");
    const char16_t value = static_cast<char16_t>(onefile_format::load_little_endian(unit, sizeof unit));
    if (value == 0) return name;
    // The check comes before appending, so a name of exactly max_name_units units is accepted and
    // one unit more fails. The message shows only the first 40 units.
    if (name.size() == onefile_format::max_name_units)
      throw OnefileError("entry '" + utf16_for_display(name.substr(0, shown_name_prefix)) +
                         "...': the name is longer than " + std::to_string(onefile_format::max_name_units) + " UTF-16 units");
    name += value;
  }
}

// Checks the entry's name, then hands its content to the visitor.
void read_entry(FrameSource& source, const EntryInfo& entry, NameClashChecker& clashes,
                EntryVisitor& visitor) {
  const std::string what = "entry " + quote_name(entry.name) + ": ";
  if (std::optional<std::string> fault = name_fault(entry.name)) throw OnefileError(what + *fault);
  try {
    clashes.add(entry.name);
  } catch (const OnefileError& clash) {
    throw OnefileError("entry names clash: " + std::string(clash.what()));
  }

  visitor.begin_entry(entry);
  // Content of any size streams through this 64 KiB buffer; for example, 150000 bytes arrive as
  // 65536, 65536 and 18928.
  unsigned char chunk[content_chunk_size];
  for (std::uint64_t remaining = entry.size; remaining > 0;) {
    const std::size_t wanted = remaining < sizeof chunk ? static_cast<std::size_t>(remaining) : sizeof chunk;
    const std::size_t got = source.read(chunk, wanted);
    // A short read means the stream ended early; the visitor has already received begin_entry and
    // any earlier chunks.
    if (got < wanted) throw OnefileError(what + "the entry stream ends inside its content");
    visitor.content(chunk, got);
    remaining -= got;
  }
  visitor.end_entry();
}

}  // namespace

AttachedDataSummary read_attached_data(const unsigned char* data, std::size_t size, EntryVisitor& visitor) {
  const BlobLocation location = locate_attached_data(data, size);
  FrameSource source(data + location.offset + onefile_format::attached_data_header_size, location.frame_size);
  NameClashChecker clashes;
  AttachedDataSummary summary = {location.offset, location.length, 0, 0, location.main_kind};
  for (;;) {
    EntryInfo entry;
    entry.name = read_name(source);
    if (entry.name.empty()) break;
    unsigned char size_field[onefile_format::size_field_length];
    source.read_exact(size_field, sizeof size_field, "a size field");
    entry.size = onefile_format::load_little_endian(size_field, sizeof size_field);
    read_entry(source, entry, clashes, visitor);
    ++summary.entry_count;
    summary.content_bytes += entry.size;
  }
  source.expect_end();
  // A stream holding only the end marker is refused here, after expect_end has passed.
  if (summary.entry_count == 0)
    throw OnefileError("the attached data holds no entries, not even a main module");
  return summary;
}

}  // namespace onefile
