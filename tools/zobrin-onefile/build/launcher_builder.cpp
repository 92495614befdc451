#include "build/launcher_builder.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "base/onefile_error.h"
#include "base/unicode.h"
#include "build/cache_configuration.h"
#include "build/settings_checks.h"
#include "files/app_collector.h"
#include "files/temp_output.h"
#include "image/icon_resources.h"
#include "image/launcher_image.h"
#include "image/version_resource.h"
#include "payload_section.h"
#include "platform/file.h"
#include "platform/interrupt_cleanup.h"
#include "platform/mapped_file.h"

namespace onefile {
namespace {

namespace fs = std::filesystem;
using tag = onefile_format::configuration_tag;
using onefile_format::configuration_record;
using onefile_format::text_record;
using platform::MappedFile;

// A fresh directory for the packed attached data, removed with everything in it at the end, or by
// an interruption.
class WorkDirectory {
 public:
  WorkDirectory() {
    // Created and registered as one step, so that no interruption finds it unregistered.
    const platform::TerminationSignalsHeld held;
    path_ = platform::create_work_directory("zobrin-build-");
    removed_on_signal_.emplace(path_, platform::RemovedOnSignal::Kind::directory);
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
  ~WorkDirectory() {
    std::error_code ignored;
    fs::remove_all(fs::u8path(path_), ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<platform::RemovedOnSignal> removed_on_signal_;
};

// The output's file name without a final ".exe": the InternalName, and the default product.
std::string file_stem(const std::string& output) {
  std::string name = fs::u8path(output).filename().u8string();
  if (name.size() > 4) {
    std::string suffix = name.substr(name.size() - 4);
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (suffix == ".exe") name.resize(name.size() - 4);
  }
  return name;
}

std::u16string utf16_text(const std::string& text, const char* what) {
  const std::optional<std::u16string> converted = utf8_to_utf16(text);
  if (!converted) throw OnefileError(std::string(what) + " is not valid UTF-8: " + quote_path(text));
  return *converted;
}

// The header's time stamp: SOURCE_DATE_EPOCH when set (seconds since 1970, as reproducible
// builds define it), else zero, so that the same inputs give the same bytes.
std::uint32_t time_stamp() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch == nullptr || *epoch == '\0') return 0;
  const std::string text = epoch;
  constexpr std::size_t max_digits = 10;
  if (text.size() > max_digits || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      std::stoull(text) > UINT32_MAX)
    throw OnefileError("SOURCE_DATE_EPOCH must be a number of seconds from 0 to 4294967295, not '" + text + "'");
  return static_cast<std::uint32_t>(std::stoull(text));
}

// A file of the kit, which must be there.
std::string kit_file(const std::string& path) {
  if (!fs::exists(fs::u8path(path)))
    throw OnefileError("the launcher kit is incomplete: " + quote_path(path) +
                       " is missing (build needs an installed zobrin-onefile, or --template and --icon)");
  return path;
}

std::vector<Resource> image_resources(const LauncherSettings& settings, ByteView icon) {
  const std::string stem = file_stem(settings.output);
  const std::string product = settings.product.empty() ? stem : settings.product;
  VersionInformation information{version_numbers(settings.version),
                                 utf16_text(settings.company, "the company"),
                                 utf16_text(product, "the product"),
                                 utf16_text(settings.description.empty() ? product : settings.description,
                                            "the description"),
                                 utf16_text(settings.version, "the version"),
                                 utf16_text(stem, "the output's name")};
  std::vector<Resource> resources = icon_resources(icon);
  resources.push_back({resource_type::version, 1, neutral_language, version_resource(information)});
  return resources;
}

// The configuration the launcher reads: its path spec, the texts of its keywords and the main
// module's entry name, and a cached launcher's content id (`id`, also the spec's last level),
// manifest and housekeeping scope. The file and product versions are the version.
std::vector<configuration_record> configuration(const LauncherSettings& settings, const std::u16string& main_module,
                                                const std::string& id, const std::vector<SourceEntry>& entries) {
  const std::u16string version = utf16_text(settings.version, "the version");
  const std::string stem = file_stem(settings.output);
  const std::string product = settings.product.empty() ? stem : settings.product;
  const std::string spec = settings.cache ? cache_path_spec(settings.path_spec, id) : settings.path_spec;
  std::vector<configuration_record> records = {text_record(tag::path_spec, utf16_text(spec, "the path spec")),
                                               text_record(tag::company, utf16_text(settings.company, "the company")),
                                               text_record(tag::product, utf16_text(product, "the product")),
                                               text_record(tag::version, version),
                                               text_record(tag::file_version, version),
                                               text_record(tag::product_version, version),
                                               text_record(tag::main_module, main_module)};
  if (settings.cache) {
    records.push_back(text_record(tag::content_id, utf16_text(id, "the content id")));
    records.push_back({tag::manifest, encode_manifest(entries)});
    records.push_back({tag::housekeeping, {static_cast<unsigned char>(
                                              housekeeping_scope_of(settings.path_spec, settings.company, product))}});
  }
  return records;
}

// The payload section holding `records` and the attached data.
std::vector<unsigned char> payload_section(const std::vector<configuration_record>& records, ByteView attached) {
  std::vector<unsigned char> section;
  if (onefile_format::write_payload_section(records, attached.data, attached.size, section) !=
      onefile_format::payload_write_fault::none)
    throw OnefileError("the launcher's configuration cannot be written: a record is repeated, malformed or too long");
  return section;
}

// The main module's entry name when the attached data is taken unread: as collect_application
// would name it.
std::u16string unchecked_main_module(const std::string& main_module) {
  std::u16string name = utf16_text(main_module, "the main module's name");
  std::replace(name.begin(), name.end(), u'/', u'\\');
  return name;
}

void write_image(const std::string& output, const std::vector<unsigned char>& image) {
  const fs::path absolute = fs::absolute(fs::u8path(output));
  fs::create_directories(absolute.parent_path());
  const std::string path = absolute.u8string();
  TempOutput file(path);
  file.write(image.data(), image.size());
  file.commit();
}

}  // namespace

void check_launcher_settings(const LauncherSettings& settings) {
  version_numbers(settings.version);
  if (settings.cache && !settings.unchecked_attached_data.empty())
    throw OnefileError("a cached launcher needs the application directory: its manifest lists every file");
  if (settings.unchecked_path_spec) return;
  if (settings.cache)
    check_cache_path_spec(settings.path_spec);
  else
    check_path_spec(settings.path_spec);
}

BuiltLauncher build_launcher(const LauncherSettings& settings, const LauncherKit& kit) {
  // Everything but the application is read and checked before the long compression.
  check_launcher_settings(settings);
  const std::uint32_t stamp = time_stamp();
  const std::string template_path =
      !settings.template_file.empty() ? settings.template_file
                                      : kit_file(settings.console ? kit.console_template : kit.gui_template);
  const MappedFile launcher_template(template_path);
  check_launcher_template({launcher_template.data(), launcher_template.size()});
  const MappedFile icon(settings.icon.empty() ? kit_file(kit.default_icon) : settings.icon);
  const std::vector<Resource> resources = image_resources(settings, {icon.data(), icon.size()});

  const bool pack = settings.unchecked_attached_data.empty();
  std::vector<SourceEntry> entries;
  if (pack) entries = collect_application(settings.app_dir, settings.main_module);
  const WorkDirectory work;
  const std::string attached_path = pack ? work.path() + "/attached_data.bin" : settings.unchecked_attached_data;
  if (pack) write_attached_data(entries, attached_path, settings.pack);
  const MappedFile attached(attached_path);
  const ByteView attached_bytes{attached.data(), attached.size()};
  const std::string id = settings.cache ? content_id(attached_bytes) : std::string();
  const std::vector<unsigned char> payload = payload_section(
      configuration(settings, pack ? entries.front().name : unchecked_main_module(settings.main_module), id, entries),
      attached_bytes);
  const std::vector<unsigned char> image =
      write_launcher_image({launcher_template.data(), launcher_template.size()}, {payload, resources, stamp});
  write_image(settings.output, image);
  return {pack ? content_length(entries) : attached.size(), image.size()};
}

}  // namespace onefile
