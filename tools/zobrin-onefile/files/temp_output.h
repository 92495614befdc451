// An output file that appears under its final name only once it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/byte_view.h"
#include "platform/file.h"
#include "platform/interrupt_cleanup.h"

namespace onefile {

// Writes to a new temporary file beside `final_path` and renames it to `final_path` on commit.
// Destroyed without a commit (a failure, an exception), it removes the temporary file, and an
// interruption removes it too (platform/interrupt_cleanup.h), so no partial output is ever left
// behind.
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
  std::optional<platform::RemovedOnSignal> removed_on_signal_;  // temp_path_, for an interruption
  platform::File file_;
  std::uint64_t size_ = 0;
  bool committed_ = false;
};

// Writes `bytes` as the file `path` through a TempOutput, creating the directories above it
// that are missing; throws OnefileError on failure, leaving no partial output.
void write_output_file(const std::string& path, ByteView bytes);

}  // namespace onefile
