// Little-endian encoding of the integers in the attached data, independent of the host's order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace onefile {

// Stores `value` in `length` bytes at `out`, least significant byte first.
inline void store_little_endian(std::uint64_t value, unsigned char* out, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Reads `length` bytes at `in`, least significant byte first.
inline std::uint64_t load_little_endian(const unsigned char* in, std::size_t length) {
  std::uint64_t value = 0;
  for (std::size_t i = length; i > 0; --i) value = (value << 8) | in[i - 1];
  return value;
}

}  // namespace onefile
