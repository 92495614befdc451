#include "config/build_config.h"

#include <windows.h>

#include "diag/diag.h"
#include "payload_section.h"

// The start of the payload section (config/payload_section.S), and the image's own headers,
// which the linker places at the image base.
extern "C" const unsigned char onefile_payload_section[];
extern "C" const IMAGE_DOS_HEADER __ImageBase;

namespace {

using onefile_format::configuration_tag;
using onefile_format::housekeeping_scope;
using onefile_format::payload_bytes;
using onefile_format::payload_section;

// The text for `tag`, in place (UTF-16LE on Windows is wchar_t's own encoding); `missing` when
// the configuration has no record for it.
const wchar_t* text_of(const payload_section& section, configuration_tag tag, const wchar_t* missing) {
  const onefile_format::payload_text& text = section.texts[static_cast<std::size_t>(tag)];
  return text.units != nullptr ? reinterpret_cast<const wchar_t*>(text.units) : missing;
}

const payload_bytes& value_of(const payload_section& section, configuration_tag tag) {
  return section.values[static_cast<std::size_t>(tag)];
}

housekeeping_scope scope_of(const payload_bytes& value) {
  const auto product_versions = static_cast<unsigned char>(housekeeping_scope::product_versions);
  return value.length == 1 && value.bytes[0] == product_versions ? housekeeping_scope::product_versions
                                                                 : housekeeping_scope::cache_parent;
}

// Bytes from the section's start to its end in the loaded image, from the image's own section
// table: the parser's bound, so that a damaged header can never lead it outside the section.
// Reading the headers of the mapped image calls no Windows function.
std::size_t own_section_size() {
  const auto* base = reinterpret_cast<const unsigned char*>(&__ImageBase);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + __ImageBase.e_lfanew);
  const auto offset = static_cast<std::uint64_t>(onefile_payload_section - base);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
  for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section) {
    const std::uint64_t start = section->VirtualAddress;
    const std::uint64_t end = start + section->Misc.VirtualSize;
    if (offset >= start && offset < end) return static_cast<std::size_t>(end - offset);
  }
  return 0;
}

// The unpacked size; 0 when the record is missing or malformed, which shows no progress.
std::uint64_t unpacked_size_of(const payload_bytes& value) {
  if (value.length != onefile_format::unpacked_size_length) return 0;
  return onefile_format::load_little_endian(value.bytes, onefile_format::unpacked_size_length);
}

bool error_dialog_of(const payload_bytes& value) {
  return !(value.length == 1 && value.bytes[0] == static_cast<unsigned char>(onefile_format::error_dialog_setting::never));
}

}  // namespace

build_configuration load_build_config() { return parse_build_config(onefile_payload_section, own_section_size()); }

build_configuration parse_build_config(const unsigned char* section_bytes, std::size_t size) {
  payload_section section;
  if (onefile_format::parse_payload_section(section_bytes, size, section) != onefile_format::payload_section_fault::none)
    fatal_error("Error, couldn't find attached data header.");
  build_configuration config;
  config.target_path_spec = text_of(section, configuration_tag::path_spec, nullptr);
  if (config.target_path_spec == nullptr) fatal_error("Error, couldn't find attached data header.");
  config.company = text_of(section, configuration_tag::company, L"");
  config.product = text_of(section, configuration_tag::product, L"");
  config.version = text_of(section, configuration_tag::version, L"");
  config.file_version = text_of(section, configuration_tag::file_version, L"");
  config.product_version = text_of(section, configuration_tag::product_version, L"");
  const wchar_t* program = text_of(section, configuration_tag::main_program, nullptr);
  config.main_is_program = program != nullptr;
  config.main_module = program != nullptr ? program : text_of(section, configuration_tag::main_module, nullptr);
  config.content_id = text_of(section, configuration_tag::content_id, nullptr);
  const payload_bytes& manifest = value_of(section, configuration_tag::manifest);
  config.manifest = manifest.bytes;
  config.manifest_length = manifest.length;
  config.housekeeping = scope_of(value_of(section, configuration_tag::housekeeping));
  const payload_bytes& splash = value_of(section, configuration_tag::splash);
  config.splash = splash.bytes;
  config.splash_length = splash.length;
  config.unpacked_size = unpacked_size_of(value_of(section, configuration_tag::unpacked_size));
  config.error_dialog = error_dialog_of(value_of(section, configuration_tag::error_dialog));
  config.attached_data = section.attached_data;
  config.attached_data_length = section.attached_data_length;
  return config;
}
