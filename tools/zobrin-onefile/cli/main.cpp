// zobrin-onefile: packs a Windows application directory into the launcher's attached data and
// reads such data back.
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "base/onefile_error.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/printing.h"
#include "platform/process.h"

namespace {

// Exit statuses.
constexpr int operation_failed = 1;
// Distinct from operation_failed, so a caller can tell a command line that breaks the synopsis
// from an operation that failed.
constexpr int usage_error = 2;

// Prints `message` as one prefixed error line on stderr and hands back `status` for main to
// return.
int report(const std::string& message, int status) {
  onefile::cli::print_to_stderr("zobrin-onefile: error: " + message + "\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace onefile::cli;
  try {
    run_command(parse_command_line(onefile::platform::command_line_arguments(argc, argv)));
    return 0;
  } catch (const UsageError& error) {
    return report(std::string(error.what()) + " (see zobrin-onefile --help)", usage_error);
  } catch (const onefile::OnefileError& error) {
    return report(error.what(), operation_failed);
  } catch (const std::bad_alloc&) {
    // Caught before std::exception, which bad_alloc derives from, so it gets a fixed message
    // instead of the library's what().
    return report("out of memory", operation_failed);
  } catch (const std::exception& error) {
    return report(error.what(), operation_failed);
  }
}
