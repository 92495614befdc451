/*
 * Finds the probe images beside the test program and reads whole files into strings for the image
 * tests.
 */
#include "image_file.h"

#include <fstream>
#include <iterator>

#include "process_runner.h"

std::wstring probe_image_path(const probe_image& image) {
  return own_directory() + L"\\image_probe_" + widen(image.subsystem_name) + L".exe";
}

std::string read_file(const std::wstring& path) {
  // Binary mode keeps bytes untranslated; an unopened file yields an empty string.
  std::ifstream file(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
