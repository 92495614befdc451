// Running a Windows program from a test: its full 32-bit exit status, and what it wrote to
// standard output and standard error, captured apart.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

struct process_result {
  DWORD exit_code = 0;
  DWORD process_id = 0;    // of the started process, for the names it gives its files
  bool timed_out = false;  // the process was ended by the runner after the time limit
  std::string out;         // standard output, as bytes
  std::string err;         // standard error, as bytes
};

struct process_options {
  // Variables set (value) or removed (nullopt-like: empty `remove` list) in the child's
  // environment, on top of this process's own.
  std::vector<std::pair<std::wstring, std::wstring>> set_environment;
  std::vector<std::wstring> remove_environment;
  DWORD time_limit_ms = 60000;
  // What run_process's child reads from its standard input, through a pipe that ends after it
  // (at most 64 KiB); empty: the child gets this process's standard input.
  std::string input;
};

// Starts `executable` with the literal command line `command_line` (argument 0 included) and
// waits for it, at most the time limit (then it is terminated and `timed_out` is set).
process_result run_process(const std::wstring& executable, const std::wstring& command_line,
                           const process_options& options = {});

// Starts `executable` as run_process does, without standard streams and without waiting.
// Returns the process's information (handles to close), or a null hProcess when it could not
// be started.
PROCESS_INFORMATION start_process(const std::wstring& executable, const std::wstring& command_line,
                                  const process_options& options = {});

// Quotes `arguments` for a command line (the inverse of CommandLineToArgvW) and joins them.
std::wstring join_command_line(const std::vector<std::wstring>& arguments);

// A fresh, empty directory below the user's temporary directory; removed by remove_tree.
std::wstring make_scratch_directory(const std::wstring& stem);

// Removes a directory tree (best effort).
void remove_tree(const std::wstring& path);

// The directory holding this test program.
std::wstring own_directory();

// Conversions for assertions and file contents.
std::string narrow(const std::wstring& text);  // UTF-8
std::wstring widen(const std::string& text);   // from UTF-8
