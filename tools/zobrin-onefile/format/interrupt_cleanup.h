// What a termination signal must undo before the process ends: the child process groups that
// are still running are ended first, so that nothing writes any more, then temporary files and
// work directories are removed. Registering is for normal code, where objects register for as
// long as they live; clean_up_on_signal() is for a signal handler.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace onefile {

// The signals that end the tool and that it cleans up after: interrupt, termination, hang-up.
inline constexpr int termination_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Room for what the tool keeps at once (a work directory, a temporary output inside it and the
// output beside its final place; one running tool), with some to spare.
inline constexpr int max_paths_removed_on_signal = 8;
inline constexpr int max_groups_killed_on_signal = 2;

// Registers `path` for removal by clean_up_on_signal() while this object lives: a file, or a
// directory whose entries are all files or empty directories (its entries go first). A path of
// PATH_MAX bytes or more, or one beyond max_paths_removed_on_signal, is not registered.
class RemovedOnSignal {
 public:
  enum class Kind { file, directory };
  RemovedOnSignal(const std::string& path, Kind kind);
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;
  ~RemovedOnSignal();

 private:
  int slot_;  // -1 when not registered
};

// Registers the process group `group` (a child that leads a group of its own) to be killed by
// clean_up_on_signal() while this object lives. The process should adopt its orphans
// (PR_SET_CHILD_SUBREAPER), so that the clean-up can reap every member of the group. Beyond max_groups_killed_on_signal groups at
// once, a group is not registered.
class KilledOnSignal {
 public:
  explicit KilledOnSignal(pid_t group);
  KilledOnSignal(const KilledOnSignal&) = delete;
  KilledOnSignal& operator=(const KilledOnSignal&) = delete;
  ~KilledOnSignal();

 private:
  int slot_;  // -1 when not registered
};

// Holds the termination signals back from the calling thread while it lives, so that a step and
// its registration above happen as one: a signal that arrives in between is handled when this
// object is destroyed, with everything registered.
class TerminationSignalsHeld {
 public:
  TerminationSignalsHeld();
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;
  ~TerminationSignalsHeld();

  // The signal mask from before, for a forked child to restore before it executes a program.
  const sigset_t& previous_mask() const { return previous_; }

 private:
  sigset_t previous_;
};

// For the handler of a termination signal: kills the registered process groups, reaps their
// members that are this process's children (for at most a second, after which members that
// another process adopted count as ended: killed, they write nothing more), then removes the
// registered files and directories. Async-signal-safe.
void clean_up_on_signal() noexcept;

}  // namespace onefile
