#include "config/build_config.h"

#include <windows.h>

#include <cstdint>

#include "diag/diag.h"
#include "payload/attached_data.h"
#include "payload_section.h"

const wchar_t* build_target_path_spec = nullptr;
const wchar_t* build_company = nullptr;
const wchar_t* build_product = nullptr;
const wchar_t* build_version = nullptr;
const wchar_t* build_file_version = nullptr;
const wchar_t* build_product_version = nullptr;
const wchar_t* build_main_module = nullptr;
const wchar_t* build_content_id = nullptr;
const unsigned char* build_manifest = nullptr;
std::uint64_t build_manifest_length = 0;
onefile_format::housekeeping_scope build_housekeeping_scope = onefile_format::housekeeping_scope::cache_parent;

const unsigned char* attached_data = nullptr;
std::uint64_t attached_data_length = 0;

// The start of the payload section (driver/payload_section.S), and the image's own headers,
// which the linker places at the image base.
extern "C" const unsigned char onefile_payload_section[];
extern "C" const IMAGE_DOS_HEADER __ImageBase;

namespace {

using onefile_format::configuration_tag;
using onefile_format::payload_section;
using onefile_format::payload_text;

// The text for `tag`, in place (UTF-16LE on Windows is wchar_t's own encoding); `missing` when
// the configuration has no record for it.
const wchar_t* text_of(const payload_section& section, configuration_tag tag, const wchar_t* missing) {
  const payload_text& text = section.texts[static_cast<std::size_t>(tag)];
  return text.units != nullptr ? reinterpret_cast<const wchar_t*>(text.units) : missing;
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

}  // namespace

void load_build_config() { load_build_config_from(onefile_payload_section, own_section_size()); }

void load_build_config_from(const unsigned char* section_bytes, std::size_t size) {
  payload_section section;
  if (onefile_format::parse_payload_section(section_bytes, size, section) != onefile_format::payload_section_fault::none)
    fatal_error("Error, couldn't find attached data header.");
  build_target_path_spec = text_of(section, configuration_tag::path_spec, nullptr);
  if (build_target_path_spec == nullptr) fatal_error("Error, couldn't find attached data header.");
  build_company = text_of(section, configuration_tag::company, L"");
  build_product = text_of(section, configuration_tag::product, L"");
  build_version = text_of(section, configuration_tag::version, L"");
  build_file_version = text_of(section, configuration_tag::file_version, L"");
  build_product_version = text_of(section, configuration_tag::product_version, L"");
  build_main_module = text_of(section, configuration_tag::main_module, nullptr);
  build_content_id = text_of(section, configuration_tag::content_id, nullptr);
  const onefile_format::payload_bytes& manifest = section.values[static_cast<std::size_t>(configuration_tag::manifest)];
  build_manifest = manifest.bytes;
  build_manifest_length = manifest.length;
  const onefile_format::payload_bytes& scope = section.values[static_cast<std::size_t>(configuration_tag::housekeeping)];
  const bool product_versions =
      scope.length == 1 && scope.bytes[0] == static_cast<unsigned char>(onefile_format::housekeeping_scope::product_versions);
  build_housekeeping_scope =
      product_versions ? onefile_format::housekeeping_scope::product_versions : onefile_format::housekeeping_scope::cache_parent;
  attached_data = section.attached_data;
  attached_data_length = section.attached_data_length;
}
