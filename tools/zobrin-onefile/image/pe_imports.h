// The DLLs a 64-bit Windows image imports, read from its file: those the loader loads with it
// (the import directory) and those loaded on a first call (the delay-load directory). Pure:
// bytes in, names out.
#pragma once

#include <string>
#include <vector>

#include "base/byte_view.h"

namespace onefile {

struct PeImports {
  std::vector<std::string> modules;       // as the image names them, in its table's order
  std::vector<std::string> delay_loaded;  // likewise
};

// Reads the import and delay-load directories of the image in `image`. Throws OnefileError when
// it is no 64-bit image (parse_pe_headers) or a table or name lies outside its file.
PeImports read_pe_imports(ByteView image);

}  // namespace onefile
