#include "cli/signal_cleanup.h"

#include <csignal>

#include "format/interrupt_cleanup.h"

namespace onefile::cli {
namespace {

void clean_up_and_end(int signal_number) {
  clean_up_on_signal();
  // SA_RESETHAND restored the default action, which takes effect when the handler returns.
  std::raise(signal_number);
}

}  // namespace

void clean_up_on_termination_signals() {
  struct sigaction action = {};
  action.sa_handler = clean_up_and_end;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  // While one of them is handled, the others wait: the clean-up runs once.
  for (const int signal_number : termination_signals) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : termination_signals) sigaction(signal_number, &action, nullptr);
}

}  // namespace onefile::cli
