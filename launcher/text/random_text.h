// The 11-character random text of {RANDOM} and of the cache's working names: eight bytes from a
// xorshift generator, written in the base64url alphabet without padding. The generator and the
// encoding are pure functions, so that tables test them; fresh_random_text seeds them.
#pragma once

#include <cstddef>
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

// True when `unit` belongs to the random text's alphabet (base64url: A-Z, a-z, 0-9, "-", "_").
bool is_random_text_unit(wchar_t unit);

// True when the first random_text_length units of `text` belong to the alphabet (a NUL does
// not, so no read runs past the text's end).
bool starts_with_random_text(const wchar_t* text);

// Writes "<marker><process_id>-<random>" into `out` (`capacity` units, NUL included): the
// suffix that makes a name this process's own, such as a cache's working name
// ("~work-1234-<random>"). Ends the run silently when it does not fit.
void make_owned_suffix(const wchar_t* marker, std::uint32_t process_id, const wchar_t* random, wchar_t* out,
                       std::size_t capacity);

// True when `text` is exactly such a suffix of `marker`: the marker, one or more decimal
// digits, "-" and a random text.
bool is_owned_suffix(const wchar_t* marker, const wchar_t* text);
