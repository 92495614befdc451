#include "payload/entry_stream.h"

#include "diag/diag.h"
#include "payload/payload_reader.h"

std::size_t read_entry_name(wchar_t* name) {
  for (std::size_t length = 0;; ++length) {
    unsigned char unit[2];
    read_payload(unit, sizeof unit);
    const wchar_t value = static_cast<wchar_t>(unit[0] | (unit[1] << 8));
    if (length == entry_name_capacity - 1 && value != 0) fatal_error("Error, couldn't decode attached data.");
    name[length] = value;
    if (value == 0) return length;
  }
}

std::uint64_t read_entry_size() {
  unsigned char bytes[8];
  read_payload(bytes, sizeof bytes);
  std::uint64_t size = 0;
  for (int i = 7; i >= 0; --i) size = (size << 8) | bytes[i];
  return size;
}
