// Values fixed when a launcher is built. Each launcher image links one generated definition
// of these (see the build tool); tests link their own.
#pragma once

extern "C" {
// The target directory's path spec, for example "{TEMP}\onefile_{PID}_{TIME_US}_{RANDOM}".
extern const wchar_t build_target_path_spec[];
// Texts for {COMPANY}, {PRODUCT}, {VERSION}, {FILE_VERSION} and {PRODUCT_VERSION}; the same as
// in the image's version information.
extern const wchar_t build_company[];
extern const wchar_t build_product[];
extern const wchar_t build_version[];
extern const wchar_t build_file_version[];
extern const wchar_t build_product_version[];
}
