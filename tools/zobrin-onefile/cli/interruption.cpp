/*
 * The handler only sets a flag that throw_if_interrupted polls; construction installs it for each
 * caught signal, saving the prior actions for the destructor to restore.
 */
#include "cli/interruption.h"

#include <iterator>

#include "format/onefile_error.h"

namespace onefile::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;

void note_interruption(int) { interrupted = 1; }

}  // namespace

InterruptionCatcher::InterruptionCatcher() {
  struct sigaction action = {};
  action.sa_handler = note_interruption;
  // SA_RESETHAND brings back the default action after one delivery, so a repeated signal stops the
  // process; SA_RESTART resumes interrupted system calls.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(caught_signals); ++i)
    sigaction(caught_signals[i], &action, &previous_[i]);
}

InterruptionCatcher::~InterruptionCatcher() {
  for (std::size_t i = 0; i < std::size(caught_signals); ++i)
    sigaction(caught_signals[i], &previous_[i], nullptr);
}

void InterruptionCatcher::throw_if_interrupted() {
  if (interrupted) throw OnefileError("interrupted");
}

}  // namespace onefile::cli
