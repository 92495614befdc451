/*
 * Makes and recognises the launcher's 11-character random texts. fresh_random_text folds the
 * performance counter, the address of its own local and the process id into a seed (random_seed).
 * random_bytes stretches the seed to eight bytes with xorshift, and encode_random_text writes them
 * six bits to a unit. make_owned_suffix and is_owned_suffix write and check
 * "<marker><digits>-<random>" names, both resting on the same alphabet test.
 */
#include "text/random_text.h"

#include <cwchar>

#include "platform/platform.h"
#include "text/wide_text.h"

namespace {
// 64 units, indexed by the 6-bit groups of the encoder.
constexpr wchar_t alphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
}

std::uint32_t random_seed(std::uint64_t counter, std::uint64_t address, std::uint32_t process_id) {
  const auto low = [](std::uint64_t v) { return static_cast<std::uint32_t>(v); };
  const auto high = [](std::uint64_t v) { return static_cast<std::uint32_t>(v >> 32); };
  const std::uint32_t x = low(counter) ^ high(counter) ^ low(address) ^ high(address) ^ process_id;
  return x == 0 ? 1 : x;
}

void random_bytes(std::uint32_t seed, unsigned char bytes[random_byte_count]) {
  std::uint32_t x = seed;
  for (int i = 0; i < random_byte_count; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Only the low byte is kept, but the full 32-bit state carries on to the next pass.
    bytes[i] = static_cast<unsigned char>(x);
  }
}

void encode_random_text(const unsigned char bytes[random_byte_count], wchar_t text[random_text_length + 1]) {
  int out = 0;
  // Eight bytes form groups at i = 0, 3 and 6. The last group has only bytes 6 and 7, so it gives
  // three units: 4 + 4 + 3 = 11 = random_text_length.
  for (int i = 0; i < random_byte_count; i += 3) {
    const unsigned b1 = bytes[i];
    const unsigned b2 = i + 1 < random_byte_count ? bytes[i + 1] : 0;
    const bool has_third = i + 2 < random_byte_count;
    const unsigned b3 = has_third ? bytes[i + 2] : 0;
    // Bytes 0x00, 0x10, 0x83 give indices 0, 1, 2 and 3, that is "ABCD".
    text[out++] = alphabet[b1 >> 2];
    text[out++] = alphabet[((b1 & 3) << 4) | (b2 >> 4)];
    text[out++] = alphabet[((b2 & 15) << 2) | (b3 >> 6)];
    if (has_third) text[out++] = alphabet[b3 & 63];
  }
  text[out] = L'\0';
}

void fresh_random_text(wchar_t (&text)[random_text_length + 1]) {
  LARGE_INTEGER counter;
  win.QueryPerformanceCounter(&counter);
  unsigned char bytes[random_byte_count];
  // The counter changes from call to call, and the local's address and the process id add
  // variation between processes.
  random_bytes(random_seed(static_cast<std::uint64_t>(counter.QuadPart), reinterpret_cast<std::uintptr_t>(&counter),
                           win.GetCurrentProcessId()),
               bytes);
  encode_random_text(bytes, text);
}

// wcschr also finds the array's own terminating NUL, so NUL is excluded explicitly.
bool is_random_text_unit(wchar_t unit) { return unit != L'\0' && std::wcschr(alphabet, unit) != nullptr; }

bool starts_with_random_text(const wchar_t* text) {
  // The loop stops at the first unit outside the alphabet, a NUL included, so it never reads past
  // the text's end.
  for (int i = 0; i < random_text_length; ++i)
    if (!is_random_text_unit(text[i])) return false;
  return true;
}

void make_owned_suffix(const wchar_t* marker, std::uint32_t process_id, const wchar_t* random, wchar_t* out,
                       std::size_t capacity) {
  wchar_t id[decimal_capacity];
  write_decimal(process_id, 1, id);
  // Each copy or append ends the run through require_bound when `capacity` is too small.
  copy_text(out, capacity, marker);
  append_text(out, capacity, id);
  append_text(out, capacity, L"-");
  append_text(out, capacity, random);
}

bool is_owned_suffix(const wchar_t* marker, const wchar_t* text) {
  const std::size_t marker_length = std::wcslen(marker);
  if (std::wcsncmp(text, marker, marker_length) != 0) return false;
  const wchar_t* at = text + marker_length;
  const wchar_t* digits = at;
  while (*at >= L'0' && *at <= L'9') ++at;
  // At least one digit must come before the "-": for marker "~work-", "~work-12a-…" fails at "a"
  // and "~work--…" fails for having no digits.
  if (at == digits || *at != L'-') return false;
  ++at;
  // The NUL check rejects anything after the 11 random units.
  return starts_with_random_text(at) && at[random_text_length] == L'\0';
}
