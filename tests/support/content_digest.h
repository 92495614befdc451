// The digest by which the tests compare files with what the report module saw of them: the
// 64-bit FNV-1a hash of their bytes, written as 16 hex digits. Header-only, so that the test
// main modules, which link nothing of the tests, share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>

// The hash of no bytes.
constexpr std::uint64_t empty_content_hash = 14695981039346656037ull;

// `hash` continued over `count` bytes at `bytes`.
inline std::uint64_t continue_content_hash(std::uint64_t hash, const unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

// `hash` as 16 lower-case hex digits.
inline std::wstring content_digest_text(std::uint64_t hash) {
  wchar_t text[17];
  std::swprintf(text, 17, L"%016llx", static_cast<unsigned long long>(hash));
  return text;
}
