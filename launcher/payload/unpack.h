// Writing the attached data's entries below a directory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "files/directories.h"
#include "files/run_record.h"

// Size of the chunks in which content moves from the reader to a file.
constexpr std::size_t write_chunk_size = 32768;

// Bytes of entry content written so far by this process (unpacks and repairs), counted after
// each successful write: what the splash's progress line follows. Process-wide, since the
// splash's thread reads it while the writing goes on.
extern std::atomic<std::uint64_t> unpacked_bytes;

// Where an unpack writes: below `record`'s target directory, making directories with
// `directories` and telling `record` every directory and file it creates.
struct unpack_target {
  directory_maker& directories;
  run_record& record;
};

// How the walk has entries written by others (the parent's writer threads,
// payload/entry_writers.h): `prepare` is called with an entry's path before its directories are
// made, `take` with its path and size after; when `take` returns true, someone else writes the
// entry and the walk passes over its content.
struct entry_handoff {
  void (*prepare)(const wchar_t* path);
  bool (*take)(const wchar_t* path, std::uint64_t size);
};

// Walks the entry stream through the open payload reader and writes every entry to
// <target directory>\<name>, creating its directories; returns after the end marker. With a
// `handoff`, the entries it takes are left to it.
// A file that cannot be created ends the run with "Error, failed to open '<path>' for
// writing." (entry_open_failed); a failed write with "Error, couldn't unpack file to target
// path." and the system error (entry_write_failed); decoding failures as the reader reports
// them. Paths that would not fit end the run silently.
void unpack_entries(const unpack_target& target, const entry_handoff* handoff = nullptr);

// The reports of unpack_entries for an entry file that cannot be created, and for a write that
// fails with `error`.
[[noreturn]] void entry_open_failed(const wchar_t* path);
[[noreturn]] void entry_write_failed(std::uint32_t error);

// Writes the next `size` bytes of the entry stream through the open payload reader to the
// file `path`, creating or replacing it, with the messages of unpack_entries; its directory
// must exist. For a cached launcher's repair, which writes single entries and records nothing.
void write_entry_file(const wchar_t* path, std::uint64_t size);

// Closes (through close_file) the file of the entry that unpack_entries is writing, if any:
// for the main thread when it stops for good in the middle of the walk (an interrupt), so that
// the clean-up can remove the file. unpack_entries must not go on afterwards.
void close_entry_file();
