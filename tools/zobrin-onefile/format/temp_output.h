// An output file that appears under its final name only once it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/posix_file.h"

namespace onefile {

// Writes to a new temporary file beside `final_path` and renames it to `final_path` on commit.
// Destroyed without a commit (a failure, an exception), it removes the temporary file, so no
// partial output is ever left behind.
class TempOutput {
 public:
  // Creates the temporary file; throws OnefileError when the directory of `final_path` does not
  // take one, or when `final_path` names a directory.
  explicit TempOutput(std::string final_path);
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;
  ~TempOutput();

  // Appends `size` bytes; throws OnefileError on failure.
  void write(const void* data, std::size_t size);

  // Number of bytes written so far.
  std::uint64_t size() const { return size_; }

  // Flushes the file to disk and renames it to the final path; throws OnefileError on failure,
  // in which case the temporary file is still removed on destruction.
  void commit();

 private:
  std::string final_path_;
  std::string temp_path_;
  int signal_slot_ = -1;  // where a signal handler finds temp_path_; -1 when there was no room
  FileDescriptor file_;
  std::uint64_t size_ = 0;
  bool committed_ = false;
};

// Removes the temporary files of all TempOutputs alive, for a handler of a signal that ends the
// process: async-signal-safe, unlike the unwinding that removes them otherwise (and that waits
// for zstd's running jobs). Covers up to max_signal_removable_outputs at once, more than the
// tool ever keeps.
void remove_temp_outputs_on_signal() noexcept;

inline constexpr int max_signal_removable_outputs = 4;

}  // namespace onefile
