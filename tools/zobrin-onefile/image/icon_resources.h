// An icon file (.ico) as image resources: one icon group and one icon per image.
#pragma once

#include <vector>

#include "base/byte_view.h"
#include "image/resource_section.h"

namespace onefile {

// The resources for the icon file `icon`: icons 1 to N, each holding one image's bytes as they
// are (PNG or bitmap), and icon group 1 listing them as the resource compiler lists an ICON
// statement's images (width, height, colour count, planes, bits per pixel, size, id; zero
// planes become 1, and zero bits per pixel the fewest bits for the colour count), all language
// neutral. Throws OnefileError when `icon` is not an icon file: a wrong header, no image, or an
// image outside the file.
std::vector<Resource> icon_resources(ByteView icon);

// The icons a program shows in Explorer, from its resources (read_program_resources): its first
// icon group and the icons that group lists, as icon_resources makes them (group 1, icons 1 to
// N in the group's order, all language neutral, the group's entries naming the new ids). Empty
// when the program has no icon group, or its group lists an icon that it lacks or is cut short.
std::vector<Resource> program_icon_resources(const std::vector<Resource>& resources);

}  // namespace onefile
