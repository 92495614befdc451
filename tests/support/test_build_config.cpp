/*
 * Builds unit-test configurations by writing a payload section with the format's own writer and
 * then parsing it with the launcher's parser. Each text becomes a text record, and a manifest
 * record is added when one is given. A fault from the writer throws. standard_build_config builds
 * its configuration once and returns that same object on every later call.
 */
#include "test_build_config.h"

#include <list>
#include <stdexcept>

#include "payload_section.h"

namespace {

namespace format = onefile_format;
using tag = format::configuration_tag;

// Every section made: a configuration points into its section.
std::list<std::vector<unsigned char>> sections;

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
  // Widening wchar_t unit by unit into char16_t keeps the UTF-16 text unchanged, since wchar_t
  // holds 16 bits on Windows.
  for (const auto& [record_tag, text] : texts)
    records.push_back(format::text_record(record_tag, std::u16string(text.begin(), text.end())));
  if (!manifest.empty()) records.push_back({tag::manifest, manifest});
  std::vector<unsigned char> section;
  if (format::write_payload_section(records, attached_data.data(), attached_data.size(), section) !=
      format::payload_write_fault::none)
    throw std::runtime_error("the test's payload section was refused by the writer");
  return section;
}

build_configuration test_build_config(const configuration_texts& texts, const std::vector<unsigned char>& manifest) {
  // std::list never moves its elements as it grows, so the bytes the parsed configuration points
  // into stay valid for the rest of the program.
  const std::vector<unsigned char>& section = sections.emplace_back(payload_section_bytes(texts, {'K', 'A', 'Y'}, manifest));
  return parse_build_config(section.data(), section.size());
}

const build_configuration& standard_build_config() {
  static const build_configuration standard = test_build_config(standard_configuration_texts());
  return standard;
}
