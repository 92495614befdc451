// What a termination signal must undo before the process ends: temporary files and work
// directories are removed. Registering is for normal code, where objects register for as
// long as they live; clean_up_on_signal() is for a signal handler.
#pragma once

#include <signal.h>

#include <string>

namespace onefile {

// The signals that end the tool and that it cleans up after: interrupt, termination, hang-up.
inline constexpr int termination_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Room for what the tool keeps at once (a work directory, a temporary output inside it and the
// output beside its final place), with some to spare.
inline constexpr int max_paths_removed_on_signal = 8;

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

// Holds the termination signals back from the calling thread while it lives, so that a step and
// its registration above happen as one: a signal that arrives in between is handled when this
// object is destroyed, with everything registered.
class TerminationSignalsHeld {
 public:
  TerminationSignalsHeld();
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;
  ~TerminationSignalsHeld();

 private:
  sigset_t previous_;
};

// For the handler of a termination signal: removes the registered files and directories.
// Async-signal-safe.
void clean_up_on_signal() noexcept;

}  // namespace onefile
