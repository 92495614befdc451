#include "cli/signal_cleanup.h"

#include <csignal>

#include "format/temp_output.h"

namespace onefile::cli {
namespace {

void remove_and_end(int signal_number) {
  remove_temp_outputs_on_signal();
  // SA_RESETHAND restored the default action, which takes effect when the handler returns.
  std::raise(signal_number);
}

}  // namespace

void remove_temp_outputs_on_termination_signals() {
  struct sigaction action = {};
  action.sa_handler = remove_and_end;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

}  // namespace onefile::cli
