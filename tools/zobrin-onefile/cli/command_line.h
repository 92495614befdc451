// The command line of zobrin-onefile, parsed into one of its commands.
#pragma once

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "build/launcher_builder.h"

namespace onefile::cli {

// A command line that does not follow the synopsis.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HelpCommand {};
struct VersionCommand {};

struct PackCommand {
  std::string app_dir;
  std::string main_module;  // relative to app_dir, '/' or '\' separated
  std::string output;
  PackSettings pack;  // without a progress callback
  bool quiet;
};

struct BuildCommand {
  LauncherSettings launcher;  // its pack settings carry the level and thread count
  bool quiet;
};

struct ListCommand {
  std::string file;
};

struct ExtractCommand {
  std::string file;
  std::string target_dir;
};

struct VerifyCommand {
  std::string file;
};

struct DepsCommand {
  std::string path;         // an application directory with main_module, else a launcher or attached data
  std::string main_module;  // empty for a file
};

using Command = std::variant<HelpCommand, VersionCommand, PackCommand, BuildCommand, ListCommand, ExtractCommand,
                             VerifyCommand, DepsCommand>;

// Parses the arguments that follow the program name. "--help" or "-h" anywhere before "--"
// asks for help. Throws UsageError with a one-line reason for anything else that does not
// follow the synopsis, such as an unknown command or option, a missing or extra argument, a
// number out of range, or a text of build that is not valid UTF-8 or holds a control character.
Command parse_command_line(const std::vector<std::string>& arguments);

// The text that --help prints.
std::string help_text();

}  // namespace onefile::cli
