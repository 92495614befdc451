// Closing the entries' files, on a thread of its own while the parent unpacks.
//
// Closing a file costs a round trip to the system, and on Windows, where real-time scanning
// looks at a file when it is closed, often much more. While the closer thread runs, close_file
// hands the handle to it and the writing thread goes on with the next entry at once; otherwise
// the file is closed on the spot. The thread that starts the closer, and threads of its own that
// it stops before it stops the closer (the parent's writers), hand files to it.
#pragma once

#include <windows.h>

#include <cstddef>

// Handles that may wait for the closer at once; a thread that finds them all taken waits.
constexpr std::size_t closer_queue_capacity = 64;

// Reserved stack of the closer thread, which needs next to none.
constexpr std::size_t closer_stack_size = 64 * 1024;

// Closes `file` (a written entry's file, whose close result nobody reads), or hands it to the
// closer thread while one runs.
void close_file(HANDLE file);

// Starts the closer thread. False when it cannot be started; files are then closed on the spot.
bool start_file_closer();

// Returns once every file handed to the closer is closed and its thread has ended. Does nothing
// when no closer runs.
void stop_file_closer();
