// A read-only view of bytes that someone else owns: how the image module's pure functions take
// their input, whether it lies in a vector or in a mapped file.
#pragma once

#include <cstddef>
#include <vector>

namespace onefile {

struct ByteView {
  const unsigned char* data = nullptr;
  std::size_t size = 0;

  ByteView() = default;
  ByteView(const unsigned char* bytes, std::size_t length) : data(bytes), size(length) {}
  ByteView(const std::vector<unsigned char>& bytes) : data(bytes.data()), size(bytes.size()) {}  // NOLINT: a view of it

  // The `length` bytes from `offset`; the caller has checked that they lie inside.
  ByteView slice(std::size_t offset, std::size_t length) const { return {data + offset, length}; }
};

}  // namespace onefile
