// What an interruption must undo before the process ends: temporary files and work directories
// are removed. On POSIX the interruptions are the termination signals (interrupt, termination,
// hang-up); on Windows the console events (Ctrl+C, Ctrl+Break, closing the console, log-off,
// shut-down). Registering is for normal code, where objects register for as long as they live;
// the clean-up runs in the interruption's handler.
#pragma once

#include <string>

#include "platform/file.h"

namespace onefile::platform {

// Room for what the tool keeps at once (a work directory, a temporary output inside it and the
// output beside its final place), with some to spare.
inline constexpr int max_paths_removed_on_signal = 8;

// The longest path (in bytes of UTF-8, with its terminator) that can be registered: the
// registry is fixed storage, since a signal handler may not allocate.
inline constexpr std::size_t max_removed_path_bytes = 4096;

// Registers `path` for removal by an interruption while this object lives: a file, or a
// directory whose entries are all files or empty directories (its entries go first). A path of
// max_removed_path_bytes or more, or one beyond max_paths_removed_on_signal, is not registered.
class RemovedOnSignal {
 public:
  enum class Kind { file, directory };
  RemovedOnSignal(const std::string& path, Kind kind);
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;
  ~RemovedOnSignal();

  // The registered file is open as `file` from now on (until this object or the file goes).
  // Windows cannot remove a file that is still open, so its handler closes it first.
  void set_open_file(const File& file);

 private:
  int slot_;  // -1 when not registered
};

// Holds interruptions back from the calling thread while it lives, so that a step and its
// registration above happen as one: an interruption that arrives in between is handled when
// this object is destroyed, with everything registered. Not nested.
class TerminationSignalsHeld {
 public:
  TerminationSignalsHeld();
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;
  ~TerminationSignalsHeld();
};

// From now on, an interruption removes the registered temporary files and work directories,
// then ends the process as the interruption would have (POSIX: by the signal; Windows: with
// STATUS_CONTROL_C_EXIT). Ending at once matters: unwinding normally would first wait for
// zstd's running jobs, which at high levels can take a minute.
void clean_up_on_termination_signals();

}  // namespace onefile::platform
