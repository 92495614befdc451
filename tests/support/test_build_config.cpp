#include "test_build_config.h"

#include <stdexcept>

#include "config/build_config.h"
#include "payload_section.h"

namespace {

namespace format = onefile_format;
using tag = format::configuration_tag;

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
  std::vector<format::configuration_record> records;
  for (const auto& [record_tag, text] : texts)
    records.push_back(format::text_record(record_tag, std::u16string(text.begin(), text.end())));
  if (!manifest.empty()) records.push_back({tag::manifest, manifest});
  std::vector<unsigned char> section;
  if (format::write_payload_section(records, attached_data.data(), attached_data.size(), section) !=
      format::payload_write_fault::none)
    throw std::runtime_error("the test's payload section was refused by the writer");
  return section;
}

void load_test_build_config(const configuration_texts& texts, const std::vector<unsigned char>& manifest) {
  loaded_section = payload_section_bytes(texts, {'K', 'A', 'Y'}, manifest);
  load_build_config_from(loaded_section.data(), loaded_section.size());
}

void load_standard_build_config() { load_test_build_config(standard_configuration_texts()); }
