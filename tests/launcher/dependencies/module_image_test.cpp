// The reading of a mapped module's imports and exports, over an image laid out in memory: what
// a sound image gives, and that a damaged one makes the reader give up instead of reading
// outside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dependencies/module_image.h"

namespace {

// A 12 KiB image: headers, and one readable section at 0x1000 that holds an import table (one
// DLL, "dep.dll", imported from by name "alpha" and by ordinal 7) and an export table (ordinal
// base 5, functions 5 and 7 present, 6 empty; one name, "alpha").
constexpr std::uint32_t new_header = 0x80;
constexpr std::uint32_t optional_header = new_header + 24;
constexpr std::uint32_t section_table = optional_header + 240;

struct test_image {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(0x3000);

  void put(std::uint32_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
  }
  void put_text(std::uint32_t at, const char* text) { std::memcpy(bytes.data() + at, text, std::strlen(text) + 1); }

  test_image() {
    put_text(0, "MZ");
    put(0x3C, new_header, 4);
    put_text(new_header, "PE");
    put(new_header + 4, 0x8664, 2);
    put(new_header + 6, 1, 2);
    put(new_header + 20, 240, 2);
    put(optional_header, 0x20B, 2);
    put(optional_header + 56, 0x3000, 4);
    put(optional_header + 60, 0x400, 4);
    put(optional_header + 108, 16, 4);
    put(optional_header + 112, 0x1800, 4);      // exports
    put(optional_header + 112 + 8, 0x1000, 4);  // imports
    put(section_table + 8, 0x2000, 4);
    put(section_table + 12, 0x1000, 4);
    put(section_table + 36, 0x40000000, 4);
    put(0x1000, 0x1100, 4);  // lookup table
    put(0x1000 + 12, 0x1200, 4);
    put_text(0x1200, "dep.dll");
    put(0x1100, 0x1300, 8);
    put(0x1108, (1ull << 63) | 7, 8);
    put_text(0x1302, "alpha");
    put(0x1800 + 16, 5, 4);       // ordinal base
    put(0x1800 + 20, 3, 4);       // functions
    put(0x1800 + 24, 1, 4);       // names
    put(0x1800 + 28, 0x1900, 4);  // function addresses
    put(0x1800 + 32, 0x1910, 4);  // name addresses
    put(0x1900, 0x1000, 4);
    put(0x1908, 0x1000, 4);
    put(0x1910, 0x1930, 4);
    put_text(0x1930, "alpha");
  }
};

TEST(ModuleImage, ReadsTheImportsAndExportsOfASoundImage) {
  const test_image sound;
  module_image image;
  ASSERT_TRUE(read_module_image(sound.bytes.data(), image));
  imported_module module;
  ASSERT_TRUE(imported_module_at(image, 0, module));
  EXPECT_STREQ(module.name, "dep.dll");
  EXPECT_FALSE(imported_module_at(image, 1, module));
  imported_function function;
  ASSERT_TRUE(imported_function_at(image, module, 0, function));
  EXPECT_STREQ(function.name, "alpha");
  ASSERT_TRUE(imported_function_at(image, module, 1, function));
  EXPECT_EQ(function.name, nullptr);
  EXPECT_EQ(function.ordinal, 7);
  EXPECT_FALSE(imported_function_at(image, module, 2, function));

  const struct {
    imported_function function;
    bool exported;
  } exports[] = {{{"alpha", 0}, true}, {{"beta", 0}, false}, {{nullptr, 5}, true},
                 {{nullptr, 6}, false}, {{nullptr, 7}, true}, {{nullptr, 8}, false}, {{nullptr, 4}, false}};
  for (const auto& e : exports)
    EXPECT_EQ(exports_function(image, e.function), e.exported) << (e.function.name ? e.function.name : "ordinal")
                                                                << " " << e.function.ordinal;
}

// Each damage, and where the reader stops: at the headers, or at the first import.
TEST(ModuleImage, GivesUpOnADamagedImage) {
  const struct {
    const char* what;
    void (*damage)(test_image&);
    bool headers_read;
  } damages[] = {
      {"made for 32-bit x86", [](test_image& t) { t.put(new_header + 4, 0x14C, 2); }, false},
      {"a 32-bit optional header", [](test_image& t) { t.put(optional_header, 0x10B, 2); }, false},
      {"its PE header beyond the first page", [](test_image& t) { t.put(0x3C, 0x1000, 4); }, false},
      {"its section table beyond its headers", [](test_image& t) { t.put(new_header + 6, 40, 2); }, false},
      {"more data directories than there are", [](test_image& t) { t.put(optional_header + 108, 17, 4); }, false},
      {"its import table outside the image", [](test_image& t) { t.put(optional_header + 120, 0x2FF8, 4); }, true},
      {"a DLL's name that does not end in its section",
       [](test_image& t) {
         t.put(0x1000 + 12, 0x2FFC, 4);
         t.put(0x2FFC, 0x41414141, 4);
       },
       true},
      {"its section not readable", [](test_image& t) { t.put(section_table + 36, 0, 4); }, true},
  };
  for (const auto& d : damages) {
    test_image damaged;
    d.damage(damaged);
    module_image image;
    EXPECT_EQ(read_module_image(damaged.bytes.data(), image), d.headers_read) << d.what;
    imported_module module;
    if (d.headers_read) EXPECT_FALSE(imported_module_at(image, 0, module)) << d.what;
  }
}

}  // namespace
