#include "test_build_config.h"

#include <cstring>

#include "driver/build_config.h"

namespace {

namespace format = onefile_format;
using tag = format::configuration_tag;

void put(std::vector<unsigned char>& out, std::size_t at, std::uint64_t value, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// The section in use: load_build_config_from keeps pointers into it.
std::vector<unsigned char> loaded_section;

// Every test program links this file: the standard configuration is loaded before main.
const bool standard_loaded = (load_standard_build_config(), true);

}  // namespace

configuration_texts standard_configuration_texts() {
  return {{tag::path_spec, L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}"},
          {tag::company, L"Zobrin Test Company"},
          {tag::product, L"Zobrin Test Product"},
          {tag::version, L"3.1.4.1"},
          {tag::file_version, L"3.1.4.2"},
          {tag::product_version, L"3.1.4.3"},
          {tag::main_module, L"main.dll"}};
}

std::vector<unsigned char> payload_section_bytes(const configuration_texts& texts,
                                                 const std::vector<unsigned char>& attached_data,
                                                 const std::vector<unsigned char>& manifest) {
  std::vector<unsigned char> section(format::payload_header_size);
  std::memcpy(section.data(), format::payload_section_magic, sizeof format::payload_section_magic);
  put(section, format::payload_version_offset, format::payload_layout_version, 4);
  for (const auto& [record_tag, text] : texts) {
    const std::size_t value_length = (text.size() + 1) * 2;
    const std::size_t at = section.size();
    section.resize(at + format::record_length(value_length));
    put(section, at, static_cast<std::uint16_t>(record_tag), 2);
    put(section, at + 4, value_length, 4);
    for (std::size_t i = 0; i < text.size(); ++i) put(section, at + format::record_header_size + 2 * i, text[i], 2);
  }
  if (!manifest.empty()) {
    const std::size_t at = section.size();
    section.resize(at + format::record_length(manifest.size()));
    put(section, at, static_cast<std::uint16_t>(tag::manifest), 2);
    put(section, at + 4, manifest.size(), 4);
    std::memcpy(section.data() + at + format::record_header_size, manifest.data(), manifest.size());
  }
  const std::size_t configuration_end = section.size();
  const std::size_t attached = format::attached_data_offset_after(configuration_end);
  put(section, format::payload_configuration_offset, format::payload_header_size, 8);
  put(section, format::payload_configuration_length, configuration_end - format::payload_header_size, 8);
  put(section, format::payload_attached_data_offset, attached, 8);
  put(section, format::payload_attached_data_length, attached_data.size(), 8);
  section.resize(attached);
  section.insert(section.end(), attached_data.begin(), attached_data.end());
  return section;
}

void load_test_build_config(const configuration_texts& texts, const std::vector<unsigned char>& manifest) {
  loaded_section = payload_section_bytes(texts, {'K', 'A', 'Y'}, manifest);
  load_build_config_from(loaded_section.data(), loaded_section.size());
}

void load_standard_build_config() { load_test_build_config(standard_configuration_texts()); }
