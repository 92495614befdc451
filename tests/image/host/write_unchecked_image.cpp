// Writes launcher images that `zobrin-onefile build` refuses, for the tests of what the launcher
// does with them: a path spec that the build's checks refuse, and ready attached data (damaged,
// for example) taken as it is. The image is made by the build's own functions
// (build/launcher_content.h, image/launcher_image.h), only without the checks and the packing.
// A test program of the host build: not installed, not in the kits.
//
//   write_unchecked_image --template FILE --icon FILE --attached-data FILE --main NAME -o OUT.exe
//                         [--path-spec SPEC] [--company TEXT] [--product TEXT]
//                         [--description TEXT] [--version A.B.C.D]
//
// --main names the main module's entry ('/' or '\' separated), as build's --main does; the
// attached data is not read.
// Exits 0 when the image was written, 1 with a message when it could not be, 2 for a wrong
// command line.
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/onefile_error.h"
#include "build/launcher_content.h"
#include "files/app_collector.h"
#include "files/temp_output.h"
#include "image/icon_resources.h"
#include "image/launcher_image.h"
#include "platform/mapped_file.h"

namespace {

using onefile::LauncherSettings;

constexpr int write_failed = 1;
constexpr int usage_error = 2;

const char* const required_options[] = {"--template", "--icon", "--attached-data", "--main", "-o"};
const char* const text_options[] = {"--path-spec", "--company", "--product", "--description", "--version"};

// Every option takes a value; nothing when an argument is no known option or lacks its value.
std::optional<std::map<std::string, std::string>> parse(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; i += 2) {
    const std::string name = argv[i];
    const auto is_name = [&](const char* known) { return name == known; };
    if (i + 1 == argc || (std::none_of(std::begin(required_options), std::end(required_options), is_name) &&
                          std::none_of(std::begin(text_options), std::end(text_options), is_name)))
      return std::nullopt;
    options[name] = argv[i + 1];
  }
  for (const char* name : required_options)
    if (options.count(name) == 0) return std::nullopt;
  return options;
}

LauncherSettings settings_of(const std::map<std::string, std::string>& options) {
  LauncherSettings settings;
  settings.output = options.at("-o");
  std::string* const texts[] = {&settings.path_spec, &settings.company, &settings.product, &settings.description,
                                &settings.version};
  for (std::size_t i = 0; i < std::size(text_options); ++i) {
    const auto given = options.find(text_options[i]);
    if (given != options.end()) *texts[i] = given->second;
  }
  return settings;
}

void write_image(const std::map<std::string, std::string>& options) {
  using onefile::platform::MappedFile;
  const LauncherSettings settings = settings_of(options);
  const MappedFile launcher_template(options.at("--template"));
  const MappedFile icon(options.at("--icon"));
  const MappedFile attached(options.at("--attached-data"));
  const std::vector<unsigned char> payload =
      onefile::launcher_payload_section(settings, onefile::main_module_name(options.at("--main")), attached.bytes(), {}, {});
  const std::vector<unsigned char> image = onefile::write_launcher_image(
      launcher_template.bytes(),
      {payload, onefile::launcher_resources(settings, onefile::icon_resources(icon.bytes())),
       onefile::launcher_time_stamp()});
  onefile::write_output_file(settings.output, image);
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<std::map<std::string, std::string>> options = parse(argc, argv);
  if (!options) {
    std::fputs("usage: write_unchecked_image --template FILE --icon FILE --attached-data FILE --main NAME "
               "-o OUT.exe [--path-spec SPEC] [--company TEXT] [--product TEXT] [--description TEXT] "
               "[--version A.B.C.D]\n",
               stderr);
    return usage_error;
  }
  try {
    write_image(*options);
    return 0;
  } catch (const onefile::OnefileError& error) {
    std::fprintf(stderr, "write_unchecked_image: %s\n", error.what());
    return write_failed;
  }
}
