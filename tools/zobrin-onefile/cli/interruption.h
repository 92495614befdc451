// Turns Ctrl-C and termination requests into a flag that long operations poll, so that they
// can unwind and remove their temporary files instead of dying halfway.
#pragma once

#include <csignal>

namespace onefile::cli {

class InterruptionCatcher {
 public:
  // Catches SIGINT, SIGTERM and SIGHUP until destroyed. A second signal of a kind acts as if
  // nothing caught it, so a stuck operation can still be stopped.
  InterruptionCatcher();
  InterruptionCatcher(const InterruptionCatcher&) = delete;
  InterruptionCatcher& operator=(const InterruptionCatcher&) = delete;
  ~InterruptionCatcher();

  // Throws OnefileError("interrupted") once a signal was caught.
  static void throw_if_interrupted();

 private:
  static constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction previous_[sizeof caught_signals / sizeof caught_signals[0]];
};

}  // namespace onefile::cli
