// The POSIX side of interrupt_cleanup.h: the termination signals.
#include "platform/interrupt_cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"
#include "platform/removal_registry.h"

namespace onefile::platform {
namespace {

// The signals that end the tool and that it cleans up after: interrupt, termination, hang-up.
constexpr int termination_signals[] = {SIGINT, SIGTERM, SIGHUP};

// An open file goes with its name on POSIX, so the descriptor stays as it is.
void remove_registered(const RegisteredPath& registered) {
  if (registered.kind == RemovedOnSignal::Kind::file)
    ::unlink(registered.path);
  else
    remove_work_directory(registered.path);
}

void clean_up_and_end(int signal_number) {
  const int saved_errno = errno;
  for_each_registered_path(remove_registered);
  errno = saved_errno;
  // SA_RESETHAND restored the default action, which takes effect when the handler returns.
  ::raise(signal_number);
}

// The signal mask that TerminationSignalsHeld restores; it is not nested.
thread_local sigset_t mask_before_holding;

}  // namespace

TerminationSignalsHeld::TerminationSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal_number : termination_signals) sigaddset(&held, signal_number);
  pthread_sigmask(SIG_BLOCK, &held, &mask_before_holding);
}

TerminationSignalsHeld::~TerminationSignalsHeld() { pthread_sigmask(SIG_SETMASK, &mask_before_holding, nullptr); }

void clean_up_on_termination_signals() {
  struct sigaction action = {};
  action.sa_handler = clean_up_and_end;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  // While one of them is handled, the others wait: the clean-up runs once.
  for (const int signal_number : termination_signals) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : termination_signals) sigaction(signal_number, &action, nullptr);
}

}  // namespace onefile::platform
