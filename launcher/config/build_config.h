// The values fixed when a launcher is built, read once from the image's payload section (layout
// in onefile_format.h): the target directory's path spec, the texts behind the path-spec
// keywords, the main module's name, a cached launcher's content id, manifest and housekeeping
// scope, the splash picture and the unpacked size, whether error dialogs are shown, and where
// the attached data lies. Read-only once loaded; every text points into the
// section, which lives as long as the process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "onefile_format.h"

struct build_configuration {
  // The target directory's path spec, for example "{TEMP}\onefile_{PID}_{TIME_US}_{RANDOM}".
  const wchar_t* target_path_spec;
  // Texts for {COMPANY}, {PRODUCT}, {VERSION}, {FILE_VERSION} and {PRODUCT_VERSION}; the same as
  // in the image's version information. Empty when the configuration carries none.
  const wchar_t* company;
  const wchar_t* product;
  const wchar_t* version;
  const wchar_t* file_version;
  const wchar_t* product_version;
  // The main module's entry name; null when the configuration carries none.
  const wchar_t* main_module;
  // Whether the main module is a program (an EXE started as the child itself) rather than a DLL
  // whose run_code the child calls: its name came from the main_program record, which wins over
  // a main_module record beside it.
  bool main_is_program;
  // A cached launcher's content id (also the path spec's last level); null for a launcher of
  // the default mode.
  const wchar_t* content_id;
  // A cached launcher's manifest (cache_manifest.h): null and 0 when there is none.
  const unsigned char* manifest;
  std::uint64_t manifest_length;
  // Where a cached launcher keeps house; the cache's parent alone when the configuration says
  // nothing or something this launcher does not know.
  onefile_format::housekeeping_scope housekeeping;
  // The splash picture (a PNG file) and the sum of the entries' sizes, which its progress line
  // measures the unpack against: null and 0 without a splash.
  const unsigned char* splash;
  std::uint64_t splash_length;
  std::uint64_t unpacked_size;
  // Whether a GUI launcher may show a fatal message in a dialog (false when built with
  // --no-error-dialog).
  bool error_dialog;
  // The attached data: the application.
  const unsigned char* attached_data;
  std::uint64_t attached_data_length;
};

// The launcher's own configuration, from its payload section. A section that was never
// written (a template run as it is), a malformed one, or one without a path spec ends the run
// with "Error, couldn't find attached data header.".
build_configuration load_build_config();

// The same over the `size` bytes of a payload section at `section` (2-byte aligned), which must
// stay valid while the values are in use: the seam through which tests give the launcher a
// configuration of their own, parsed as a built image's would be.
build_configuration parse_build_config(const unsigned char* section, std::size_t size);
