// Fuzzing the launcher's payload reader and entry-stream walk: any bytes at all as attached
// data. Every run must end either with the whole stream walked or with a reported failure,
// never with a crash, an overrun, undefined behaviour or a hang.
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

void walk_entries() {
  static wchar_t name[entry_name_capacity];
  static unsigned char chunk[content_chunk];
  std::uint64_t budget = content_budget;
  while (read_entry_name(name) != 0) {
    for (std::uint64_t remaining = read_entry_size(); remaining > 0;) {
      const std::size_t piece = remaining < content_chunk ? static_cast<std::size_t>(remaining) : content_chunk;
      if (piece > budget) return;
      read_payload_span(chunk, piece);
      budget -= piece;
      remaining -= piece;
    }
  }
}

}  // namespace

void fatal_error(const char*) { throw run_ended{}; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    open_payload(data, size);
    walk_entries();
  } catch (const run_ended&) {
  }
  close_payload();
  return 0;
}
