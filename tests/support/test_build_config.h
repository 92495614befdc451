// The build configuration of the launcher's unit tests: a payload section made in the test and
// read through the launcher's own parser (parse_build_config), as a built image's would be.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "config/build_config.h"
#include "onefile_format.h"

using configuration_texts = std::vector<std::pair<onefile_format::configuration_tag, std::wstring>>;

// The texts of the standard configuration: the default path spec, "Zobrin Test Company",
// "Zobrin Test Product", versions 3.1.4.1, 3.1.4.2 and 3.1.4.3, main module "main.dll".
configuration_texts standard_configuration_texts();

// A payload section holding one record per text, in the given order, then a manifest record
// holding `manifest` when that is not empty, and `attached_data`.
std::vector<unsigned char> payload_section_bytes(const configuration_texts& texts,
                                                 const std::vector<unsigned char>& attached_data,
                                                 const std::vector<unsigned char>& manifest = {});

// The configuration of a section of `texts` and `manifest` (attached data: the header "KAY"
// alone); the section stays alive until the program ends.
build_configuration test_build_config(const configuration_texts& texts, const std::vector<unsigned char>& manifest = {});

// The configuration of the standard texts.
const build_configuration& standard_build_config();
