/*
 * Draws random names of digits and lowercase letters from a per-thread 64-bit Mersenne Twister,
 * seeded once from std::random_device.
 */
#include "platform/random_name.h"

#include <random>

namespace onefile::platform {

std::string random_name_characters(std::size_t length) {
  static constexpr char characters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  thread_local std::mt19937_64 random(std::random_device{}());
  std::string name;
  // sizeof counts the terminating null, so the modulus is 36 and the null is never picked.
  for (std::size_t i = 0; i < length; ++i) name += characters[random() % (sizeof characters - 1)];
  return name;
}

}  // namespace onefile::platform
