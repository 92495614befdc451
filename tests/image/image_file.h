// The launcher images that the image tests read back, built next to the test program.
#pragma once

#include <string>

// The image with a non-default build configuration (company, product, description, version
// and path spec all set by the test build).
std::wstring probe_image_path();

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::wstring& path);
