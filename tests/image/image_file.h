// The launcher images that the image tests read back, written by the build tool next to the
// test program: one per subsystem, both with a non-default build configuration (company,
// product, description, version and path spec all set by the test build).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

struct probe_image {
  const char* subsystem_name;  // "gui" or "console", as in image_probe_<name>.exe
  WORD subsystem;              // what its header must say

  friend void PrintTo(const probe_image& image, std::ostream* out) { *out << image.subsystem_name; }
};

// Both images, for the parameterised suites.
inline constexpr probe_image probe_images[] = {{"gui", IMAGE_SUBSYSTEM_WINDOWS_GUI},
                                               {"console", IMAGE_SUBSYSTEM_WINDOWS_CUI}};

// Names a parameterised test after its image's subsystem.
inline std::string probe_image_test_name(const testing::TestParamInfo<probe_image>& info) {
  return info.param.subsystem_name;
}

// The path of `image`.
std::wstring probe_image_path(const probe_image& image);

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::wstring& path);
