// Fuzzing the launcher's payload reader and entry-stream walk: any bytes at all as attached
// data. Every run must end either with the whole stream walked (and the frame decoded to its
// end) or with a failure, reported or returned, never with a crash, an overrun, undefined
// behaviour or a hang.
#include <cstddef>
#include <cstdint>

#include "diag/diag.h"
#include "payload/entry_stream.h"
#include "payload/payload_reader.h"

namespace {

// In the launcher a fatal error ends the process; here it ends one input.
struct run_ended {};

// Highly repetitive frames decode to far more than their size; walking gigabytes would only
// slow the search down without reaching new code.
constexpr std::uint64_t content_budget = 64ull << 20;

constexpr std::size_t content_chunk = 32768;

void walk_entries(payload_reader& reader) {
  static wchar_t name[entry_name_capacity];
  static unsigned char chunk[content_chunk];
  std::uint64_t budget = content_budget;
  for (;;) {
    const std::size_t length = reader.read_entry_name(name);
    if (length == entry_name_unreadable) return;
    if (length == 0) {
      reader.finish();
      return;
    }
    std::uint64_t size = 0;
    if (!reader.read_entry_size(size)) return;
    for (std::uint64_t remaining = size; remaining > 0;) {
      const std::size_t piece = remaining < content_chunk ? static_cast<std::size_t>(remaining) : content_chunk;
      if (piece > budget) return;
      if (reader.read_span(chunk, piece) == nullptr) return;
      budget -= piece;
      remaining -= piece;
    }
  }
}

}  // namespace

void fatal_error(const char*) { throw run_ended{}; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    payload_reader reader(data, size);
    walk_entries(reader);
  } catch (const run_ended&) {
  }
  return 0;
}
