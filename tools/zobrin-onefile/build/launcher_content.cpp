/*
 * Turns a LauncherSettings into what a launcher image holds besides its template: a version
 * resource appended to the icons, and a payload section that packs a list of configuration records
 * together with the attached data. When the main module is a program, program_settings returns a
 * copy of the settings in which that program's subsystem, execution level and version texts fill
 * whatever the command line left open. launcher_resources and launcher_payload_section read
 * whatever settings they are handed. Both go through file_stem and product_of, so the internal
 * name and the default product agree between the version resource and the configuration. Every
 * text passes through utf16_text, so a setting that is not UTF-8 stops the build with an
 * OnefileError naming that setting.
 */
#include "build/launcher_content.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "base/onefile_error.h"
#include "base/unicode.h"
#include "build/cache_configuration.h"
#include "build/settings_checks.h"
#include "image/pe_image.h"
#include "image/version_resource.h"
#include "payload_section.h"

namespace onefile {
namespace {

using tag = onefile_format::configuration_tag;
using onefile_format::configuration_record;
using onefile_format::text_record;

// The output's file name without a final ".exe": the InternalName, and the default product.
std::string file_stem(const std::string& output) {
  // filename() drops any directory part, so "out/App.EXE" gives "App.EXE". u8path and u8string
  // keep a non-ASCII name as UTF-8 in both directions.
  std::string name = std::filesystem::u8path(output).filename().u8string();
  // Only a name longer than four characters can lose its suffix, so a file named just ".exe" keeps
  // its whole name rather than becoming empty.
  if (name.size() > 4) {
    std::string suffix = name.substr(name.size() - 4);
    // Only the copied suffix is lowered, so "App.EXE" gives "App" while the stem keeps its own
    // case. The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (suffix == ".exe") name.resize(name.size() - 4);
  }
  return name;
}

std::string product_of(const LauncherSettings& settings) {
  // A product given on the command line wins; an empty one falls back to the output's stem, e.g.
  // "C:/out/Tool.exe" gives "Tool".
  return settings.product.empty() ? file_stem(settings.output) : settings.product;
}

std::u16string utf16_text(const std::string& text, const char* what) {
  const std::optional<std::u16string> converted = utf8_to_utf16(text);
  // `what` names the setting in the message, so the user learns which option holds the bad bytes.
  if (!converted) throw OnefileError(std::string(what) + " is not valid UTF-8: " + quote_path(text));
  return *converted;
}

// The configuration the launcher reads. The file and product versions are the version.
std::vector<configuration_record> configuration(const LauncherSettings& settings, const std::u16string& main_module,
                                                ByteView attached_data, const std::vector<SourceEntry>& entries,
                                                ByteView splash_picture) {
  // Converted once and reused for the three version records below, which all carry this same text.
  const std::u16string version = utf16_text(settings.version, "the version");
  const std::string product = product_of(settings);
  // The content id depends only on the attached data and is computed only for a cached launcher,
  // the one case that uses it in the spec and in the content_id record.
  const std::string id = settings.cache ? content_id(attached_data) : std::string();
  // With --cache, cache_path_spec adds the content id to the parent spec, so each distinct content
  // unpacks into its own directory. Without --cache the spec goes in exactly as written.
  const std::string spec = settings.cache ? cache_path_spec(settings.path_spec, id) : settings.path_spec;
  // The records every launcher carries. The last record's tag alone tells the launcher whether the
  // main module is a program to start as a child or a DLL.
  std::vector<configuration_record> records = {text_record(tag::path_spec, utf16_text(spec, "the path spec")),
                                               text_record(tag::company, utf16_text(settings.company, "the company")),
                                               text_record(tag::product, utf16_text(product, "the product")),
                                               text_record(tag::version, version),
                                               text_record(tag::file_version, version),
                                               text_record(tag::product_version, version),
                                               text_record(settings.main_is_program ? tag::main_program
                                                                                    : tag::main_module,
                                                           main_module)};
  // A build without --cache carries none of these three records.
  if (settings.cache) {
    records.push_back(text_record(tag::content_id, utf16_text(id, "the content id")));
    records.push_back({tag::manifest, encode_manifest(entries)});
    // The housekeeping scope is a single byte derived from settings.path_spec, the parent spec as
    // the user gave it, not from `spec` with the id appended.
    records.push_back({tag::housekeeping, {static_cast<unsigned char>(
                                              housekeeping_scope_of(settings.path_spec, settings.company, product))}});
  }
  // A splash picture brings a second record: the sum of the entries' sizes, stored little-endian
  // in onefile_format::unpacked_size_length bytes.
  if (splash_picture.size > 0) {
    records.push_back({tag::splash, {splash_picture.data, splash_picture.data + splash_picture.size}});
    // The buffer's length is what tells store_little_endian how many bytes to write.
    std::vector<unsigned char> unpacked(onefile_format::unpacked_size_length);
    onefile_format::store_little_endian(content_length(entries), unpacked.data(), unpacked.size());
    records.push_back({tag::unpacked_size, unpacked});
  }
  // Only the non-default choice produces a record; with error dialogs on, nothing is written for
  // them.
  if (!settings.error_dialog)
    records.push_back({tag::error_dialog, {static_cast<unsigned char>(onefile_format::error_dialog_setting::never)}});
  return records;
}

}  // namespace

std::uint32_t launcher_time_stamp() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  // An unset or empty variable gives zero, so the header's time stamp does not depend on when the
  // image was built.
  if (epoch == nullptr || *epoch == '\0') return 0;
  const std::string text = epoch;
  constexpr std::size_t max_digits = 10;
  // Only plain digits are accepted: no sign, spaces or other characters. The ten-digit limit keeps
  // stoull from overflowing on long texts, and UINT32_MAX then refuses values like "4294967296",
  // which are ten digits yet over the bound.
  if (text.size() > max_digits || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      std::stoull(text) > UINT32_MAX)
    throw OnefileError("SOURCE_DATE_EPOCH must be a number of seconds from 0 to 4294967295, not '" + text + "'");
  return static_cast<std::uint32_t>(std::stoull(text));
}

LauncherSettings program_settings(const LauncherSettings& settings, const ProgramImage& program) {
  // Works on a copy; the untouched `settings` is still read below to learn which options were
  // given.
  LauncherSettings chosen = settings;
  chosen.main_is_program = true;
  // The program's subsystem chooses the template only when neither --console nor --template was
  // given: a console program gets the console template, and any other subsystem keeps the GUI one.
  if (!settings.console && settings.template_file.empty()) chosen.console = program.subsystem == pe::subsystem_console;
  // as_invoker counts as "not chosen" because only --uac-admin changes it. A --manifest file also
  // keeps the program's level out.
  if (settings.manifest.empty() && settings.manifest_choices.level == ExecutionLevel::as_invoker)
    chosen.manifest_choices.level = program.execution_level;
  // Without version information, the program contributes only its subsystem, its execution level
  // and main_is_program.
  if (!program.version) return chosen;
  const ProgramVersion& version = *program.version;
  // A text is filled only when its option was not given and the program's text is non-empty. A
  // text that does not convert to UTF-8, or that setting_text_fault refuses, leaves the setting as
  // it was, so a program's odd text never stops the build.
  const auto take = [](bool given, const std::u16string& text, std::string& setting) {
    if (given || text.empty()) return;
    const std::optional<std::string> converted = utf16_to_utf8(text);
    if (converted && !setting_text_fault(*converted)) setting = *converted;
  };
  take(settings.given.company, version.company, chosen.company);
  take(settings.given.product, version.product, chosen.product);
  take(settings.given.description, version.description, chosen.description);
  if (!settings.given.version && version.numbers) {
    const std::array<std::uint16_t, 4>& n = *version.numbers;
    chosen.version = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) + "." +
                     std::to_string(n[3]);
  }
  return chosen;
}

std::vector<Resource> launcher_resources(const LauncherSettings& settings, std::vector<Resource> icons) {
  const std::string stem = file_stem(settings.output);
  const std::string product = product_of(settings);
  // The braced initializers run left to right, so version_numbers throws for a malformed version
  // before any text is converted. The description falls back to the product, and the internal name
  // is the output's stem.
  VersionInformation information{version_numbers(settings.version),
                                 utf16_text(settings.company, "the company"),
                                 utf16_text(product, "the product"),
                                 utf16_text(settings.description.empty() ? product : settings.description,
                                            "the description"),
                                 utf16_text(settings.version, "the version"),
                                 utf16_text(stem, "the output's name")};
  // The version resource goes after the icons as ID 1 in the neutral language.
  icons.push_back({resource_type::version, 1, neutral_language, version_resource(information)});
  return icons;
}

std::vector<unsigned char> launcher_payload_section(const LauncherSettings& settings, const std::u16string& main_module,
                                                    ByteView attached_data, const std::vector<SourceEntry>& entries,
                                                    ByteView splash_picture) {
  std::vector<unsigned char> section;
  // The records are built before writing, so their UTF-8 errors surface with their own messages.
  // Any fault reported by write_payload_section becomes the single message below.
  if (onefile_format::write_payload_section(configuration(settings, main_module, attached_data, entries, splash_picture),
                                            attached_data.data, attached_data.size,
                                            section) != onefile_format::payload_write_fault::none)
    throw OnefileError("the launcher's configuration cannot be written: a record is repeated, malformed or too long");
  return section;
}

}  // namespace onefile
