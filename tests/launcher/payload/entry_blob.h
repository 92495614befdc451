// Attached data built inside a test: an entry stream wrapped in a zstd frame of raw
// (uncompressed) blocks behind the "KAY" header. The launcher carries only the zstd decoder,
// and raw blocks need no encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class entry_blob {
 public:
  // Appends an entry: `name` as UTF-16LE with its 0x0000 unit, the 8-byte size, the content.
  // `declared_size` overrides the size field (for entries that run past the stream's end).
  entry_blob& entry(const std::wstring& name, const std::string& content);
  entry_blob& entry_with_size(const std::wstring& name, std::uint64_t declared_size, const std::string& content);
  // Appends the end marker, a lone 0x0000 unit.
  entry_blob& end();
  // Appends raw bytes of the entry stream as they stand.
  entry_blob& raw(const std::string& bytes);

  // "KAY" and one zstd frame (1 MiB window, raw blocks of at most 128 KiB) holding the stream.
  std::vector<unsigned char> attached_data() const;

 private:
  void name_units(const std::wstring& name);
  void size_field(std::uint64_t size);
  std::string stream_;
};
