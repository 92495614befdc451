#include "build/launcher_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "build/cross_toolchain.h"
#include "build/generated_sources.h"
#include "format/app_collector.h"
#include "format/interrupt_cleanup.h"
#include "format/onefile_error.h"
#include "format/posix_file.h"
#include "format/temp_output.h"
#include "format/unicode.h"

namespace onefile {
namespace {

namespace fs = std::filesystem;

// What the linker writes inside the work directory.
constexpr const char* linked_image_name = "launcher.exe";

// How much of the linked image moves to the output at once.
constexpr std::size_t copy_chunk_size = 1 << 20;

// A fresh directory for the intermediate files, removed with everything in it at the end, or by
// a termination signal.
class WorkDirectory {
 public:
  WorkDirectory() {
    const char* temp = std::getenv("TMPDIR");
    std::string pattern = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/zobrin-build-XXXXXX";
    // Created and registered as one step, so that no signal finds it unregistered.
    const TerminationSignalsHeld held;
    if (::mkdtemp(pattern.data()) == nullptr) throw_errno("cannot create a work directory in " + pattern);
    path_ = pattern;
    removed_on_signal_.emplace(path_, RemovedOnSignal::Kind::directory);
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
  ~WorkDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<RemovedOnSignal> removed_on_signal_;
};

std::string read_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file) throw OnefileError("cannot read " + path);
  return text.str();
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  if (!file.flush()) throw OnefileError("cannot write " + path);
}

// The kit's link options. With SOURCE_DATE_EPOCH set, the linker stamps that time into the
// header instead of none.
std::vector<std::string> link_options(const LauncherKit& kit) {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  const bool stamp_epoch = epoch != nullptr && *epoch != '\0';
  std::vector<std::string> options;
  std::istringstream lines(read_text(kit.link_options));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (stamp_epoch && line == "-Wl,--no-insert-timestamp") continue;
    options.push_back(line);
  }
  return options;
}

// The output's file name without a final ".exe": the InternalName, and the default product.
std::string file_stem(const std::string& output) {
  std::string name = fs::path(output).filename().string();
  if (name.size() > 4) {
    std::string suffix = name.substr(name.size() - 4);
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (suffix == ".exe") name.resize(name.size() - 4);
  }
  return name;
}

void generate_sources(const LauncherSettings& settings, const LauncherKit& kit, const std::string& work) {
  const std::string stem = file_stem(settings.output);
  const std::string product = settings.product.empty() ? stem : settings.product;
  const std::string description = settings.description.empty() ? product : settings.description;
  const std::string icon = settings.icon.empty() ? kit.default_icon : fs::absolute(settings.icon).string();
  if (!fs::is_regular_file(icon)) throw OnefileError("the icon " + icon + " is not a file");

  write_text(work + "/attached_data.S", fill_template(read_text(kit.attached_data_template),
                                                      {{"ZOBRIN_ATTACHED_DATA_FILE", "attached_data.bin"}}));
  write_text(work + "/build_config.cpp", fill_template(read_text(kit.build_config_template),
                                                       {{"ZOBRIN_PATH_SPEC", c_wide_literal(settings.path_spec)},
                                                        {"ZOBRIN_COMPANY", c_wide_literal(settings.company)},
                                                        {"ZOBRIN_PRODUCT", c_wide_literal(product)},
                                                        {"ZOBRIN_VERSION", c_wide_literal(settings.version)}}));
  write_text(work + "/launcher.rc", fill_template(read_text(kit.resource_template),
                                                  {{"ZOBRIN_MANIFEST_FILE", rc_string_text(kit.manifest)},
                                                   {"ZOBRIN_ICON_FILE", rc_string_text(icon)},
                                                   {"ZOBRIN_VERSION_NUMBERS", version_numbers(settings.version)},
                                                   {"ZOBRIN_COMPANY", rc_string_text(settings.company)},
                                                   {"ZOBRIN_PRODUCT", rc_string_text(product)},
                                                   {"ZOBRIN_DESCRIPTION", rc_string_text(description)},
                                                   {"ZOBRIN_VERSION", rc_string_text(settings.version)},
                                                   {"ZOBRIN_FILE_NAME", rc_string_text(stem)}}));
}

// Compiles the generated sources in `work` (by relative names, so that no path of this build
// reaches the objects) and links them into `image`.
void compile_and_link(const CrossToolchain& tools, const LauncherKit& kit, const std::string& work,
                      const std::string& image) {
  run_tool({tools.resource_compiler, "-O", "coff", "launcher.rc", "launcher_resources.o"}, work);
  run_tool({tools.compiler, "-c", "attached_data.S", "-o", "attached_data.o"}, work);
  run_tool({tools.compiler, "-c", "-O2", "-std=c++17", "-I", kit.include_dir, "build_config.cpp", "-o",
            "build_config.o"},
           work);
  std::vector<std::string> link = {tools.compiler};
  for (const std::string& option : link_options(kit)) link.push_back(option);
  for (const std::string& input : {kit.entry_object, std::string("attached_data.o"), std::string("build_config.o"),
                                   std::string("launcher_resources.o"), kit.launcher_library, kit.zstd_library})
    link.push_back(input);
  link.insert(link.end(), {"-lshell32", "-o", image});
  run_tool(link, work);
}

// Writes the file at `source` to `output` through a TempOutput, which replaces `output` only
// once the copy is complete.
void copy_to_output(const std::string& source, const std::string& output) {
  const FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input.valid()) throw_errno("cannot read " + quote_path(source));
  TempOutput copy(output);
  std::vector<unsigned char> buffer(copy_chunk_size);
  while (const std::size_t got = read_up_to(input.get(), buffer.data(), buffer.size(), source))
    copy.write(buffer.data(), got);
  copy.commit();
}

}  // namespace

void check_launcher_settings(const LauncherSettings& settings) {
  version_numbers(settings.version);
  check_path_spec(settings.path_spec);
}

void build_launcher(const LauncherSettings& settings, const LauncherKit& kit) {
  // Bad texts fail before the long compression.
  check_launcher_settings(settings);
  const CrossToolchain tools = find_cross_toolchain();
  const WorkDirectory work;
  write_attached_data(collect_application(settings.app_dir, settings.main_module),
                      work.path() + "/attached_data.bin", settings.pack);
  generate_sources(settings, kit, work.path());

  // Linked inside the work directory, then copied beside the output and renamed over it only
  // when complete.
  compile_and_link(tools, kit, work.path(), linked_image_name);
  const std::string output = fs::absolute(settings.output).string();
  fs::create_directories(fs::path(output).parent_path());
  copy_to_output(work.path() + "/" + linked_image_name, output);
}

}  // namespace onefile
