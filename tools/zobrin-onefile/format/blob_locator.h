// Finds the attached data in a file: in the payload section of a built launcher image, or in
// any other file (a bare attached-data file, where it starts at offset 0) by its signature.
#pragma once

#include <cstddef>

namespace onefile {

// The kind of main module a launcher's configuration records (onefile_format.h): a DLL whose
// run_code the child calls, or a program started as the child; unknown outside a launcher.
enum class MainModuleKind { unknown, dll, program };

// Where the attached data lies, in bytes from the start of the searched buffer.
struct BlobLocation {
  std::size_t offset;      // of the "KAY" header
  std::size_t frame_size;  // of the zstd frame that follows the header
  std::size_t length;      // of the whole attached data, trailer included
  MainModuleKind main_kind = MainModuleKind::unknown;
};

// In a Windows image ("MZ"): the attached data that its payload section (.onefile) locates, which
// must be sound and fill its place exactly, and the main module's kind that its configuration
// records; OnefileError says why the image is no built
// launcher or what is wrong. In any other file: looks for the header followed by the zstd frame
// magic and accepts the first such place where the frame is followed by zero padding and a
// trailer holding its own offset. Throws OnefileError when there is none: with the reason the
// first candidate failed, if any.
BlobLocation locate_attached_data(const unsigned char* data, std::size_t size);

}  // namespace onefile
