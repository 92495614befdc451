// Files, directories and their status, as the tool reads and writes them. Paths are UTF-8
// (the tool's own representation); '/' separates levels on both sides, and the Windows side
// also takes '\' and drive letters. Path arithmetic that needs no system call (absolute paths,
// parent directories, file names) is std::filesystem's, over std::filesystem::u8path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system_error.h"

namespace onefile::platform {

enum class NodeKind { regular, directory, fifo, socket, character_device, block_device, other };

// Tells apart the files of one machine: device and inode on POSIX, volume serial number and
// file index on Windows.
struct NodeIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const NodeIdentity& other) const { return volume == other.volume && index == other.index; }
};

struct NodeStatus {
  NodeKind kind = NodeKind::other;
  std::uint64_t size = 0;  // of a regular file
  NodeIdentity identity;
};

// Owns an open file and closes it when destroyed.
class File {
 public:
  // A file descriptor on POSIX, a HANDLE on Windows; -1 (INVALID_HANDLE_VALUE) for none.
  using Native = std::intptr_t;

  File() = default;
  File(File&& other) noexcept : native_(other.release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { reset(); }

  // Opens an existing file for reading, never blocking (a fifo swapped in cannot hang the
  // open); an invalid File with `error` set when it cannot.
  static File open_for_reading(const std::string& path, SystemError& error);

  // Creates a new file for writing; an invalid File with `error` set when it cannot, with
  // error.already_exists() when the name is taken.
  static File create_new(const std::string& path, SystemError& error);

  bool valid() const { return native_ != -1; }
  Native native() const { return native_; }

  // What the open file is; throws OnefileError naming `path` when it cannot be read.
  NodeStatus status(const std::string& path) const;

  // Reads until `size` bytes are read or the file ends; returns the number read. Throws
  // OnefileError naming `path` on failure.
  std::size_t read_up_to(void* buffer, std::size_t size, const std::string& path) const;

  // Writes all `size` bytes; throws OnefileError naming `path` on failure.
  void write_all(const void* data, std::size_t size, const std::string& path) const;

  // Flushes what was written to the disk; throws OnefileError naming `path` on failure.
  void sync(const std::string& path) const;

  // Closes the file and throws OnefileError naming `path` when the close reports an error,
  // which for written files can be the first sign of a failed write.
  void close_checked(const std::string& path);

  // Closes the file (if any), ignoring errors: for paths that are failing anyway.
  void reset();

 private:
  explicit File(Native native) : native_(native) {}
  Native release();
  friend class Directory;

  Native native_ = -1;
};

// A directory that entries are created in, level by level, never through a link: extract's
// target. Levels are single names, checked by the caller (no separators, no '.' or '..').
//
// One guarantee on both sides: a directory is held open for the object's life, and what is
// made in it is made there, through nothing else. POSIX works through the descriptor (the *at()
// calls). Windows has no such calls, so it holds a handle that shares no deletion: while it is
// held the directory cannot be renamed, removed or replaced, and a path through it names it.
// A file is created new, never opened: whatever has its name already (a file, a link, even a
// dangling one) is refused by the creation itself, with no window between a check and the
// creation for a link to slip in.
class Directory {
 public:
  // Creates `path` and the directories above it when missing and opens it; throws OnefileError.
  static Directory create_and_open(const std::string& path);

  // Opens the level `name` below this directory, creating it when missing; refuses a link, and
  // anything that is no directory. `shown_path` names it in messages. Throws OnefileError.
  Directory enter(const std::string& name, const std::string& shown_path) const;

  // Creates the file `name` for writing; refuses a name that is taken (with the system's
  // reason, "exists"). Throws OnefileError.
  File create_file(const std::string& name, const std::string& shown_path) const;

 private:
  // Opens the existing directory `path`, naming it `shown_path` in messages; refuses a link.
  // Throws OnefileError.
  static Directory open(const std::string& path, const std::string& shown_path);

  File handle_;       // the open directory
  std::string path_;  // its path, through which Windows names what is below it
};

// Outcome of looking at a path with links followed (symbolic links on POSIX, reparse points on
// Windows).
enum class LookupFault { none, missing, dangling_link, link_loop, failed };

struct Lookup {
  LookupFault fault = LookupFault::none;
  NodeStatus status;   // with fault none
  SystemError error;   // with any other fault: what the system said
};

// What `path` is, links followed. `missing` when the path itself does not exist.
Lookup look_up(const std::string& path);

// What the link at `path` points to, for a message; empty when it cannot be read.
std::string link_target(const std::string& path);

// The names in directory `path` (without "." and ".."), in the system's order; false with
// `error` set when it cannot be read. Throws OnefileError for a name that has no UTF-8 form
// (unpaired UTF-16 surrogates on Windows).
bool list_directory(const std::string& path, std::vector<std::string>& names, SystemError& error);

// Creates the directory `path` (its parent must exist); false with `error` set when it cannot,
// with error.already_exists() when the name is taken (by a directory or anything else).
bool create_directory(const std::string& path, SystemError& error);

// Creates the directory `path` and the directories above it that are missing; throws
// OnefileError with the system's reason when one cannot be made. A file in the place of `path`
// itself is left to whoever opens it next.
void create_directories(const std::string& path);

// Renames `from` to `to`, replacing `to`; false with `error` set when it cannot.
bool rename_replacing(const std::string& from, const std::string& to, SystemError& error);

// Removes the file `path`, ignoring errors: for clean-up of what is failing anyway.
void remove_file(const std::string& path);

// Removes the directory `path` with the files and empty directories in it, ignoring errors: a
// work directory's clean-up, also from an interruption's handler (on POSIX it is
// async-signal-safe, hence the plain UTF-8 string).
void remove_work_directory(const char* path);

// Creates a fresh, private directory named `prefix` and random characters in the user's
// temporary directory (TMPDIR or /tmp; GetTempPathW) and returns its path; throws OnefileError.
std::string create_work_directory(const std::string& prefix);

}  // namespace onefile::platform
