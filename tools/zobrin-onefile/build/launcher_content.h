// What a launcher image holds besides its template, made from the build's settings: the version
// information and icons, the payload section (the configuration the launcher reads and the
// attached data) and the header's time stamp. Pure functions of what they are given (the time
// stamp aside), so that the tests' writer of images that the build refuses
// (tests/image/host/write_unchecked_image.cpp) writes them with the same code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "build/launcher_settings.h"
#include "files/app_collector.h"
#include "image/program_image.h"
#include "image/resource_section.h"

namespace onefile {

// The header's time stamp: SOURCE_DATE_EPOCH when set (seconds since 1970, as reproducible
// builds define it), else zero, so that the same inputs give the same bytes. Throws OnefileError
// when SOURCE_DATE_EPOCH is no number from 0 to 2^32 - 1.
std::uint32_t launcher_time_stamp();

// `settings` for a launcher whose main module is the program `program`, whose subsystem,
// version information and manifest stand in for what the build was not given: the console
// template for a console program when neither --console nor --template was given; the
// program's company, product, description (non-empty texts that a setting could hold) and file
// version for those of settings.given that are false; its execution level unless the build
// chose one or brings a manifest of its own. main_is_program is set.
LauncherSettings program_settings(const LauncherSettings& settings, const ProgramImage& program);

// The version information (company, product, description, version, the output's file name)
// beside `icons` (icon_resources' or program_icon_resources'). Throws OnefileError when the
// version is not four numbers or a text is not UTF-8.
std::vector<Resource> launcher_resources(const LauncherSettings& settings, std::vector<Resource> icons);

// The payload section holding the configuration and `attached_data`, whose first entry is
// `main_module`: the path spec, the texts of its keywords and the main module's entry name (as a
// program's when settings.main_is_program, onefile_format.h); for
// a cached launcher (settings.cache) the content id of `attached_data` (also the spec's last
// level), the manifest of `entries` and the housekeeping scope; with a splash picture (not
// empty; checked by the caller) the picture and the sum of the entries' sizes; and without
// error dialogs (settings.error_dialog false) the record that says so. A build without these
// choices carries none of their records. The spec is taken as it is, unchecked. Throws
// OnefileError when a text is not UTF-8 or the configuration cannot be written.
std::vector<unsigned char> launcher_payload_section(const LauncherSettings& settings, const std::u16string& main_module,
                                                    ByteView attached_data, const std::vector<SourceEntry>& entries,
                                                    ByteView splash_picture);

}  // namespace onefile
