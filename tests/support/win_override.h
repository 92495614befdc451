// Swapping entries of the launcher's Windows call table for the length of a scope.
#pragma once

#include "platform/platform.h"

// Puts `replacement` into `slot` (a member of `win`) and restores the previous entry when the
// scope ends. Replacements are plain functions or captureless lambdas.
template <typename Function>
class scoped_win_override {
 public:
  scoped_win_override(Function& slot, Function replacement) : slot_(slot), saved_(slot) { slot_ = replacement; }
  ~scoped_win_override() { slot_ = saved_; }
  scoped_win_override(const scoped_win_override&) = delete;
  scoped_win_override& operator=(const scoped_win_override&) = delete;

 private:
  Function& slot_;
  Function saved_;
};

template <typename Function, typename Replacement>
scoped_win_override<Function> override_win(Function& slot, Replacement replacement) {
  return scoped_win_override<Function>(slot, static_cast<Function>(replacement));
}
