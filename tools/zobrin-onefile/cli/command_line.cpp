/*
 * Parses the tool's argument vector into one Command. A help request anywhere before "--" wins
 * over everything else; otherwise the first argument picks the subcommand and the remaining
 * arguments go to that subcommand's parser. Each parser calls sort_arguments with its own table of
 * OptionSpec, which splits options (keyed by long name, last value kept) from positionals. The
 * parser then reads the SortedArguments through helpers that enforce positional counts, required
 * options and numeric ranges. build takes pack's options plus its own, fills a LauncherSettings,
 * and refuses control characters and conflicting options with a UsageError before any work starts.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "build/cache_configuration.h"
#include "build/settings_checks.h"
#include "files/attached_data_writer.h"

namespace onefile::cli {
namespace {

// After a lone "--", every argument is positional even if it begins with '-', and asks_for_help
// ignores it.
constexpr std::string_view end_of_options = "--";

struct OptionSpec {
  std::string_view name;   // "--name"
  std::string_view alias;  // "-n", or empty
  // A value option takes its value after '=' or, failing that, as the next argument; a flag takes
  // none.
  bool takes_value;
};

// A command's arguments sorted into options and positional arguments.
struct SortedArguments {
  // Keyed by the long name even when the alias was typed, so "-o" and "--output" land in one slot.
  std::map<std::string_view, std::string> options;  // by spec name; for a flag the value is empty
  std::vector<std::string> positionals;
};

const OptionSpec* find_spec(const std::vector<OptionSpec>& specs, std::string_view word) {
  const auto spec = std::find_if(specs.begin(), specs.end(), [word](const OptionSpec& candidate) {
    // An empty alias is skipped, so it can never match a word.
    return word == candidate.name || (!candidate.alias.empty() && word == candidate.alias);
  });
  return spec == specs.end() ? nullptr : &*spec;
}

// Sorts `arguments` (the command name excluded). Options take their value as the next
// argument or after '=' ("--level 9", "--level=9"); a repeated option keeps its last value.
SortedArguments sort_arguments(std::string_view command, const std::vector<std::string>& arguments,
                               const std::vector<OptionSpec>& specs) {
  SortedArguments sorted;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" and anything not starting with '-' are positional, e.g. "-" or "app".
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      sorted.positionals.push_back(argument);
      continue;
    }
    if (argument == end_of_options) {
      options_ended = true;
      continue;
    }
    // The option word ends at the first '=', so "--level=9" looks up "--level", and
    // "--path-spec=a=b" keeps "a=b" as its value.
    const std::size_t equals = argument.find('=');
    const std::string_view word = std::string_view(argument).substr(0, equals);
    const OptionSpec* spec = find_spec(specs, word);
    // An unknown option is an error; it is never taken as a positional.
    if (spec == nullptr)
      throw UsageError(std::string(command) + ": unknown option '" + std::string(word) + "'");
    // A flag keeps an empty value; its presence, found with count(), is what matters.
    std::string value;
    if (equals != std::string::npos) {
      if (!spec->takes_value)
        throw UsageError(std::string(command) + ": " + std::string(word) + " takes no value");
      value = argument.substr(equals + 1);
    } else if (spec->takes_value) {
      // A value option as the last argument fails. Otherwise the next argument is consumed as the
      // value even if it begins with '-', e.g. "--product -x" sets the product to "-x".
      if (++i == arguments.size())
        throw UsageError(std::string(command) + ": " + std::string(word) + " needs a value");
      value = arguments[i];
    }
    // A repeated option overwrites its earlier value, so "--level 3 --level 9" gives 9.
    sorted.options[spec->name] = value;
  }
  return sorted;
}

// The positional arguments, which must be exactly the ones `names` describes.
std::vector<std::string> expect_positionals(std::string_view command, const SortedArguments& sorted,
                                            const std::vector<std::string_view>& names) {
  const std::vector<std::string>& given = sorted.positionals;
  // Too few names the first one missing, e.g. "extract FILE" reports "missing DIR"; too many
  // quotes the first extra argument.
  if (given.size() < names.size())
    throw UsageError(std::string(command) + ": missing " + std::string(names[given.size()]));
  if (given.size() > names.size())
    throw UsageError(std::string(command) + ": unexpected argument '" + given[names.size()] + "'");
  return given;
}

std::string required_option(std::string_view command, const SortedArguments& sorted, std::string_view name,
                            std::string_view value_name) {
  const auto found = sorted.options.find(name);
  if (found == sorted.options.end())
    throw UsageError(std::string(command) + ": missing " + std::string(name) + " " + std::string(value_name));
  // An explicit empty value such as "--main=" is refused like a missing option.
  if (found->second.empty()) throw UsageError(std::string(command) + ": " + std::string(name) + " is empty");
  return found->second;
}

// The value of a numeric option, `fallback` when it was not given.
long number_option(const SortedArguments& sorted, std::string_view name, long low, long high, long fallback) {
  const auto found = sorted.options.find(name);
  if (found == sorted.options.end()) return fallback;
  const std::string& text = found->second;
  // Longer than this cannot be in range, and would overflow the conversion.
  constexpr std::size_t max_digits = 9;
  // Nine digits always fit in a long, which has at least 32 bits. A sign, a non-digit or an empty
  // text maps to low - 1, so the range check below rejects all of them with one message, e.g.
  // "--level +3" or "--threads 0".
  const bool all_digits = !text.empty() && text.size() <= max_digits &&
                          std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const long value = all_digits ? std::stol(text) : low - 1;
  if (value < low || value > high)
    throw UsageError(std::string(name) + " must be a number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not '" + text + "'");
  return value;
}

// The options of pack, which build takes too.
const std::vector<OptionSpec> pack_options = {{"--main", "", true},
                                              {"--output", "-o", true},
                                              {"--level", "", true},
                                              {"--threads", "", true},
                                              {"--quiet", "-q", false}};

// The compression settings that pack's options give.
PackSettings pack_settings(const SortedArguments& sorted) {
  PackSettings settings;
  // Levels run from 1 to max_compression_level() and threads from 1 to max_worker_threads(); an
  // absent option takes the default. number_option bounds the value before the cast.
  settings.compression_level =
      static_cast<int>(number_option(sorted, "--level", 1, max_compression_level(), default_compression_level));
  settings.worker_threads =
      static_cast<unsigned>(number_option(sorted, "--threads", 1, max_worker_threads(), default_worker_threads()));
  return settings;
}

PackCommand parse_pack(const std::vector<std::string>& arguments) {
  const SortedArguments sorted = sort_arguments("pack", arguments, pack_options);
  // Positionals are checked before the required options, and the braced initializers run in order.
  // So with everything missing, the first error names APP_DIR, then --main, then --output.
  const std::vector<std::string> positionals = expect_positionals("pack", sorted, {"APP_DIR"});
  return PackCommand{
      positionals[0],
      required_option("pack", sorted, "--main", "NAME"),
      required_option("pack", sorted, "--output", "OUT"),
      pack_settings(sorted),
      sorted.options.count("--quiet") > 0,
  };
}

// The value of a text option, `fallback` when it was not given.
std::string text_option(const SortedArguments& sorted, std::string_view name, const std::string& fallback) {
  const auto found = sorted.options.find(name);
  // A value given empty still overrides the fallback: "--product=" leaves the product empty, which
  // later falls back to the output's stem.
  return found == sorted.options.end() ? fallback : found->second;
}

// The manifest choices of --uac-admin and --dpi-aware.
ManifestChoices manifest_choices(const SortedArguments& sorted) {
  ManifestChoices choices;
  // --uac-admin is a flag, so its presence alone selects requireAdministrator.
  if (sorted.options.count("--uac-admin") > 0) choices.level = ExecutionLevel::require_administrator;
  const auto dpi = sorted.options.find("--dpi-aware");
  if (dpi == sorted.options.end()) return choices;
  const std::pair<std::string_view, DpiAwareness> modes[] = {
      {"unaware", DpiAwareness::unaware}, {"system", DpiAwareness::system}, {"per-monitor", DpiAwareness::per_monitor}};
  // The match is exact and case-sensitive. A dpi still unchanged after the loop means the text
  // named none of the three modes.
  for (const auto& [name, mode] : modes)
    if (dpi->second == name) choices.dpi = mode;
  if (choices.dpi == DpiAwareness::unchanged)
    throw UsageError("build: --dpi-aware must be unaware, system or per-monitor, not '" + dpi->second + "'");
  return choices;
}

BuildCommand parse_build(const std::vector<std::string>& arguments) {
  // Copied from pack_options, so build accepts every pack option under the same names and aliases.
  std::vector<OptionSpec> build_options = pack_options;
  build_options.insert(build_options.end(), {{"--company", "", true},
                                             {"--product", "", true},
                                             {"--description", "", true},
                                             {"--version", "", true},
                                             {"--icon", "", true},
                                             {"--path-spec", "", true},
                                             {"--console", "", false},
                                             {"--cache", "", false},
                                             {"--template", "", true},
                                             {"--splash", "", true},
                                             {"--no-error-dialog", "", false},
                                             {"--uac-admin", "", false},
                                             {"--dpi-aware", "", true},
                                             {"--manifest", "", true},
                                             {"--strict-deps", "", false}});
  const SortedArguments sorted = sort_arguments("build", arguments, build_options);
  // --quiet is read straight from the sorted options; the LauncherSettings starts from its
  // defaults and is filled below.
  BuildCommand command{LauncherSettings{}, sorted.options.count("--quiet") > 0};
  LauncherSettings& launcher = command.launcher;
  // The positional count is checked first, then --main and --output, so errors appear in that
  // order.
  launcher.app_dir = expect_positionals("build", sorted, {"APP_DIR"})[0];
  launcher.main_module = required_option("build", sorted, "--main", "NAME");
  launcher.output = required_option("build", sorted, "--output", "OUT.exe");
  // given records which texts were typed before the defaults are merged in. This lets
  // program_settings tell a default from a choice, even when the user typed the default value
  // itself.
  launcher.given = {sorted.options.count("--company") > 0, sorted.options.count("--product") > 0,
                    sorted.options.count("--description") > 0, sorted.options.count("--version") > 0};
  launcher.company = text_option(sorted, "--company", launcher.company);
  launcher.product = text_option(sorted, "--product", launcher.product);
  launcher.description = text_option(sorted, "--description", launcher.description);
  launcher.version = text_option(sorted, "--version", launcher.version);
  launcher.icon = text_option(sorted, "--icon", launcher.icon);
  launcher.splash = text_option(sorted, "--splash", launcher.splash);
  launcher.manifest = text_option(sorted, "--manifest", launcher.manifest);
  // --cache is read before --path-spec because it switches the path spec's default to
  // default_cache_parent_spec.
  launcher.cache = sorted.options.count("--cache") > 0;
  launcher.path_spec =
      text_option(sorted, "--path-spec", launcher.cache ? std::string(default_cache_parent_spec) : launcher.path_spec);
  // These texts end up in the launcher's version information and configuration (the output's
  // file name as its internal name and default product): a control character there is a
  // typing error that would show as garbage.
  const std::string output_name = std::filesystem::u8path(launcher.output).filename().u8string();
  const std::pair<const char*, const std::string*> source_texts[] = {
      {"--company", &launcher.company},     {"--product", &launcher.product},
      {"--description", &launcher.description}, {"--path-spec", &launcher.path_spec},
      {"--icon", &launcher.icon},           {"the file name of --output", &output_name},
      {"--splash", &launcher.splash},       {"--manifest", &launcher.manifest}};
  // The first text that fails stops the parse. --version is absent from this list because
  // version_numbers enforces its form when the resources are made.
  for (const auto& [what, text] : source_texts)
    if (const std::optional<std::string> fault = setting_text_fault(*text))
      throw UsageError(std::string("build: ") + what + " " + *fault);
  launcher.console = sorted.options.count("--console") > 0;
  launcher.template_file = text_option(sorted, "--template", launcher.template_file);
  // A template brings its own subsystem, so --console with --template is refused. program_settings
  // likewise leaves console alone when a template is given.
  if (launcher.console && !launcher.template_file.empty())
    throw UsageError("build: --console and --template exclude each other (a template has its subsystem)");
  // The flag is inverted: error dialogs stay on unless --no-error-dialog appears.
  launcher.error_dialog = sorted.options.count("--no-error-dialog") == 0;
  launcher.manifest_choices = manifest_choices(sorted);
  // manifest_choices runs first, so a bad --dpi-aware value is reported before this conflict.
  if (!launcher.manifest.empty() && launcher.manifest_choices.any())
    throw UsageError("build: --manifest excludes --uac-admin and --dpi-aware (a manifest of one's own says them itself)");
  launcher.strict_dependencies = sorted.options.count("--strict-deps") > 0;
  launcher.pack = pack_settings(sorted);
  return command;
}

ListCommand parse_list(const std::vector<std::string>& arguments) {
  // An empty spec table makes any option-looking argument an unknown option; "--" still lets
  // through a file name that starts with '-'.
  const std::vector<std::string> positionals =
      expect_positionals("list", sort_arguments("list", arguments, {}), {"FILE"});
  return ListCommand{positionals[0]};
}

ExtractCommand parse_extract(const std::vector<std::string>& arguments) {
  const std::vector<std::string> positionals =
      expect_positionals("extract", sort_arguments("extract", arguments, {}), {"FILE", "DIR"});
  return ExtractCommand{positionals[0], positionals[1]};
}

VerifyCommand parse_verify(const std::vector<std::string>& arguments) {
  const std::vector<std::string> positionals =
      expect_positionals("verify", sort_arguments("verify", arguments, {}), {"FILE"});
  return VerifyCommand{positionals[0]};
}

DepsCommand parse_deps(const std::vector<std::string>& arguments) {
  const SortedArguments sorted = sort_arguments("deps", arguments, {{"--main", "", true}});
  const std::string path = expect_positionals("deps", sorted, {"APP_DIR or FILE"})[0];
  // Without --main, the path is read as a FILE and the main name is empty; with --main,
  // required_option refuses an empty value.
  if (sorted.options.count("--main") == 0) return DepsCommand{path, {}};
  return DepsCommand{path, required_option("deps", sorted, "--main", "NAME")};
}

bool asks_for_help(const std::vector<std::string>& arguments) {
  // Only arguments before "--" count, so "extract -- -h DIR" names a file rather than asking for
  // help. Help before "--" wins even after an unknown command, e.g. "bogus --help".
  const auto options_end = std::find(arguments.begin(), arguments.end(), end_of_options);
  return std::any_of(arguments.begin(), options_end,
                     [](const std::string& argument) { return argument == "--help" || argument == "-h"; });
}

}  // namespace

Command parse_command_line(const std::vector<std::string>& arguments) {
  if (asks_for_help(arguments)) return HelpCommand{};
  if (arguments.empty()) throw UsageError("no command given");
  const std::string& command = arguments[0];
  // --version is recognised only as the first argument, and only when it stands alone.
  if (command == "--version") {
    if (arguments.size() > 1) throw UsageError("--version takes no arguments");
    return VersionCommand{};
  }
  // The subcommand's name is dropped, so each parser sees only its own arguments.
  const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  if (command == "pack") return parse_pack(rest);
  if (command == "build") return parse_build(rest);
  if (command == "list") return parse_list(rest);
  if (command == "extract") return parse_extract(rest);
  if (command == "verify") return parse_verify(rest);
  if (command == "deps") return parse_deps(rest);
  // A subcommand is matched exactly, so "Pack" or "pak" ends here.
  throw UsageError("unknown command '" + command + "'");
}

std::string help_text() {
  // The level range and default come from the same functions that pack_settings uses, so the help
  // text and the parser always agree.
  return "Usage:\n"
         "  zobrin-onefile pack APP_DIR --main NAME -o OUT.bin [--level N] [--threads N] [--quiet]\n"
         "  zobrin-onefile build APP_DIR --main NAME -o OUT.exe [--company TEXT] [--product TEXT]\n"
         "                       [--description TEXT] [--version A.B.C.D] [--icon FILE.ico]\n"
         "                       [--path-spec SPEC] [--cache] [--console | --template FILE]\n"
         "                       [--splash FILE.png] [--no-error-dialog] [--uac-admin]\n"
         "                       [--dpi-aware unaware|system|per-monitor | --manifest FILE]\n"
         "                       [--strict-deps] [--level N] [--threads N] [--quiet]\n"
         "  zobrin-onefile list FILE\n"
         "  zobrin-onefile extract FILE DIR\n"
         "  zobrin-onefile verify FILE\n"
         "  zobrin-onefile deps APP_DIR --main NAME | deps FILE\n"
         "  zobrin-onefile --help | --version\n"
         "\n"
         "Packs a Windows application directory into the attached data that the launcher carries,\n"
         "and reads attached data back from a file of its own or from a built launcher.\n"
         "\n"
         "Commands:\n"
         "  pack     Compress every file below APP_DIR (symlinks followed) into OUT.bin, the main\n"
         "           module first. The same tree always gives the same bytes.\n"
         "  build    Pack APP_DIR like pack and write OUT.exe, a Windows program that carries the\n"
         "           whole application, from a launcher template of the installed kit. Needs\n"
         "           no other program. The same inputs always give the same bytes.\n"
         "  list     Show the size and name of each entry of FILE, main module first.\n"
         "  extract  Write the entries of FILE below DIR, creating it when missing.\n"
         "  verify   Decode FILE completely and check its structure.\n"
         "  deps     List the DLLs that the main module, and each file of the application that it\n"
         "           needs, import, and where each is found as the launcher will look: in the\n"
         "           application (the main module's directory, then APP_DIR's top), in Windows,\n"
         "           or MISSING; delay-loaded DLLs apart. FILE: a built launcher or attached data.\n"
         "           In a launcher, these three also name the main module's kind: a DLL or a\n"
         "           program.\n"
         "\n"
         "Options of pack:\n"
         "  --main NAME        the main module, relative to APP_DIR, '/' or '\\' separated: a DLL\n"
         "                     that exports run_code, or for build a 64-bit program (.exe) that\n"
         "                     the launcher starts as its child with the launcher's arguments,\n"
         "                     streams and environment\n"
         "  -o, --output OUT   where to write the attached data\n"
         "  --level N          zstd compression level, 1 to " +
         std::to_string(max_compression_level()) + " (default " + std::to_string(default_compression_level) +
         ")\n"
         "  --threads N        zstd worker threads (default: one per processor); every count\n"
         "                     gives the same output\n"
         "  -q, --quiet        only errors and warnings: no progress bar (shown on a\n"
         "                     terminal) and no summary line (output, size, ratio to the\n"
         "                     input, time; on stderr, also when not on a terminal)\n"
         "\n"
         "Options of build: those of pack, and\n"
         "  (with a program as the main module, its own version information, icons, subsystem\n"
         "  and elevation stand in for the options not given)\n"
         "  --company TEXT     company name in the version information and {COMPANY} (default Zobrin)\n"
         "  --product TEXT     product name, also {PRODUCT} (default: OUT without .exe)\n"
         "  --description TEXT file description (default: the product name)\n"
         "  --version A.B.C.D  file and product version, also {VERSION} (default 1.0.2.0)\n"
         "  --icon FILE.ico    the program's icon (default: the launcher's own)\n"
         "  --path-spec SPEC   where the application is unpacked, with {KEYWORD} groups; its last\n"
         "                     level must name {PID}, {TIME_US} or {RANDOM}, since each run removes\n"
         "                     it (default {TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}); what a killed\n"
         "                     run leaves, a later start removes only when that level also has\n"
         "                     literal text of its own (as 'onefile_' in the default)\n"
         "  --cache            unpack once into a cache that every later start runs from, in one\n"
         "                     process; --path-spec then names the cache's parent, without {PID},\n"
         "                     {TIME_US}, {RANDOM} or {TIME} (default\n"
         "                     {CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}), below which a\n"
         "                     directory named after the content holds the application\n"
         "  --console          a console program, for command-line applications: the shell\n"
         "                     waits for it and it uses the console's streams (default: a GUI\n"
         "                     program, which opens no console)\n"
         "  --template FILE    write the image from this launcher template instead of the\n"
         "                     kit's (PREFIX/share/zobrin-onefile/templates/launcher-gui.exe,\n"
         "                     or launcher-console.exe with --console)\n"
         "  --splash FILE.png  show this picture, with a progress line along its bottom edge,\n"
         "                     while the application is unpacked, until it shows a window of its\n"
         "                     own (a PNG, each side 16 to 2048 pixels, at most 8 MiB)\n"
         "  --no-error-dialog  never show an error in a dialog (by default a GUI launcher whose\n"
         "                     message would reach nobody, with no stream to write it to, also\n"
         "                     shows it in a dialog)\n"
         "  --uac-admin        ask to run as administrator (requireAdministrator; default: what\n"
         "                     a program main module's manifest asks for)\n"
         "  --dpi-aware MODE   the program's DPI awareness: unaware, system or per-monitor\n"
         "                     (PerMonitorV2, else per monitor); default: unaware\n"
         "  --manifest FILE    the application's own manifest in place of the launcher's (an\n"
         "                     'assembly' of urn:schemas-microsoft-com:asm.v1); its settings are\n"
         "                     then all yours, the long-path awareness and the common controls\n"
         "                     version 6 that the launcher's manifest sets among them\n"
         "  --strict-deps      refuse to build when an import would not be found (see deps);\n"
         "                     without it, build warns on stderr, one line per missing import\n"
         "\n"
         "Exit status: 0 on success, 1 when the operation fails, 2 for a usage error.\n";
}

}  // namespace onefile::cli
