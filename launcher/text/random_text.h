// The 11-character random text of {RANDOM} and of the cache's working names: eight bytes from a
// xorshift generator, written in the base64url alphabet without padding. The generator and the
// encoding are pure functions, so that tables test them; fresh_random_text seeds them.
#pragma once

#include <cstdint>

constexpr int random_byte_count = 8;
constexpr int random_text_length = 11;

// The seed for a fresh text: the counter reading and the address of the variable it was read
// into, folded to 32 bits and mixed with the process id. A seed of 0 becomes 1, since xorshift
// would stay at 0 for ever.
std::uint32_t random_seed(std::uint64_t counter, std::uint64_t address, std::uint32_t process_id);

// Runs eight xorshift (13, 17, 5) passes from `seed` and keeps the low byte after each.
void random_bytes(std::uint32_t seed, unsigned char bytes[random_byte_count]);

// Writes the base64url text of `bytes` and a NUL into `text` (random_text_length + 1 units).
void encode_random_text(const unsigned char bytes[random_byte_count], wchar_t text[random_text_length + 1]);

// A fresh random text: seeded from the performance counter, the address it was read into and
// this process's id (random_seed).
void fresh_random_text(wchar_t (&text)[random_text_length + 1]);
