// The POSIX side of interrupt_cleanup.h: the termination signals.
#include "platform/interrupt_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/removal_registry.h"

namespace onefile::platform {
namespace {

// The signals that end the tool and that it cleans up after: interrupt, termination, hang-up.
constexpr int termination_signals[] = {SIGINT, SIGTERM, SIGHUP};

// A directory read in one system call at a time; removing entries while reading may make the
// reading skip some, so the removal goes over the directory again until it is empty.
constexpr int directory_removal_passes = 4;
constexpr std::size_t directory_buffer_size = 4096;

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes the entries of `directory` (files, and directories that are empty) in one pass over
// it; true when it removed any. getdents64 is a bare system call, unlike readdir, which may
// allocate.
bool remove_entries_once(int directory) {
  if (::lseek(directory, 0, SEEK_SET) != 0) return false;
  bool removed = false;
  alignas(dirent64) char buffer[directory_buffer_size];
  for (;;) {
    const ssize_t got = ::getdents64(directory, buffer, sizeof buffer);
    if (got <= 0) return removed;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (is_dot_or_dot_dot(entry->d_name)) continue;
      removed = ::unlinkat(directory, entry->d_name, 0) == 0 ||
                ::unlinkat(directory, entry->d_name, AT_REMOVEDIR) == 0 || removed;
    }
  }
}

void remove_directory(const char* path) {
  const int directory = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return;
  for (int pass = 0; pass < directory_removal_passes && remove_entries_once(directory); ++pass) {
  }
  ::close(directory);
  ::rmdir(path);
}

// An open file goes with its name on POSIX, so the descriptor stays as it is.
void remove_registered(const RegisteredPath& registered) {
  if (registered.kind == RemovedOnSignal::Kind::file)
    ::unlink(registered.path);
  else
    remove_directory(registered.path);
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
