// The values fixed when a launcher is built, read once from the image's payload section: the
// target directory's path spec, the texts behind the path-spec keywords and the main module's
// name, and a cached launcher's content id and manifest. Loading them also places the attached
// data (payload/attached_data.h).
//
// Written by load_build_config on the main thread before anything else reads them; read-only
// afterwards, from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "onefile_format.h"

// The target directory's path spec, for example "{TEMP}\onefile_{PID}_{TIME_US}_{RANDOM}".
extern const wchar_t* build_target_path_spec;
// Texts for {COMPANY}, {PRODUCT}, {VERSION}, {FILE_VERSION} and {PRODUCT_VERSION}; the same as
// in the image's version information. Empty when the configuration carries none.
extern const wchar_t* build_company;
extern const wchar_t* build_product;
extern const wchar_t* build_version;
extern const wchar_t* build_file_version;
extern const wchar_t* build_product_version;
// The main module's entry name; null when the configuration carries none.
extern const wchar_t* build_main_module;
// A cached launcher's content id (also the path spec's last level); null for a launcher of the
// default mode, which carries none.
extern const wchar_t* build_content_id;
// A cached launcher's manifest (cache_manifest.h): null and 0 when there is none.
extern const unsigned char* build_manifest;
extern std::uint64_t build_manifest_length;
// Where a cached launcher keeps house; the cache's parent alone when the configuration says
// nothing or something this launcher does not know.
extern onefile_format::housekeeping_scope build_housekeeping_scope;

// Parses the launcher's own payload section and sets the values above and the attached data.
// A section that was never written (a template run as it is), a malformed one, or one without
// a path spec ends the run with "Error, couldn't find attached data header.".
void load_build_config();

// Same over the `size` bytes of a payload section at `section` (2-byte aligned), which must stay
// valid while the values are in use: the seam through which tests give the launcher a
// configuration of their own, parsed as a built image's would be.
void load_build_config_from(const unsigned char* section, std::size_t size);
