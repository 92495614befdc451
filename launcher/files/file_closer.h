// Closing the entries' files, on a thread of its own while the parent unpacks.
//
// Closing a file costs a round trip to the system, and on Windows, where real-time scanning
// looks at a file when it is closed, often much more. While the closer thread runs, close
// hands the handle to it and the writing thread goes on with the next entry at once; otherwise
// the file is closed on the spot. The thread that starts the closer, and threads of its own that
// it stops before it stops the closer (the parent's writers), hand files to it. The parent's
// unpack session owns one (payload/unpack_session.h).
#pragma once

#include <windows.h>

#include <cstddef>

// Handles that may wait for the closer at once; a thread that finds them all taken waits.
constexpr std::size_t closer_queue_capacity = 64;

// Reserved stack of the closer thread, which needs next to none.
constexpr std::size_t closer_stack_size = 64 * 1024;

class file_closer {
 public:
  // Closes `file` (a written entry's file, whose close result nobody reads), or hands it to the
  // closer thread while one runs.
  void close(HANDLE file);

  // Starts the closer thread. False when it cannot be started; files are then closed on the spot.
  bool start();

  // Returns once every file handed to the closer is closed and its thread has ended. Does
  // nothing when no closer runs.
  void stop();

 private:
  static DWORD WINAPI run(void* closer);
  void close_queued();

  HANDLE queued_[closer_queue_capacity];  // the first count_ are waiting
  std::size_t count_ = 0;
  bool stop_requested_ = false;
  // Guards the above. The closer waits on handed_, the handing thread on taken_.
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE handed_ = CONDITION_VARIABLE_INIT;
  CONDITION_VARIABLE taken_ = CONDITION_VARIABLE_INIT;
  // Written by the thread that starts and stops the closer only.
  HANDLE thread_ = nullptr;
};
