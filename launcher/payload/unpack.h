// The sequential unpack: the entry stream's entries written one after the other on the calling
// thread, below a directory. The parent's pipelined unpack (unpack_session.h) falls back on it
// and leaves what it leaves; a cached launcher's repair writes single entries with it.
//
// Its failures, and those of the pipelined unpack, come back as values (unpack_failures.h) to a
// caller that ends the run with report_unpack_failure, the one report of an unpack.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "files/directories.h"
#include "files/file_closer.h"
#include "files/run_record.h"
#include "payload/decoded_steps.h"
#include "payload/entry_stream.h"
#include "payload/payload_reader.h"
#include "payload/step_ring.h"
#include "payload/stream_cursor.h"
#include "payload/unpack_failures.h"

// Size of the chunks in which content moves from the reader to a file.
constexpr std::size_t write_chunk_size = 32768;

// Where an unpack writes: below `record`'s target directory, making directories with
// `directories` and telling `record` every directory and file it creates.
struct unpack_target {
  directory_maker& directories;
  run_record& record;
};

// What an unpack has done so far. `bytes` (entry content written, counted after each write) is
// what a splash's progress line follows: its thread reads it while the unpack goes on.
struct unpack_counts {
  std::atomic<std::uint64_t> bytes{0};
  std::uint64_t entries = 0;  // entries whose header was read, on the unpack's calling thread
};

// The working memory of an unpack on its calling thread: an entry's name, its path, and a
// chunk of content that spans two decoding steps.
struct unpack_scratch {
  wchar_t name[entry_name_capacity];
  wchar_t path[path_capacity];
  unsigned char chunk[write_chunk_size];
};

// ---------------------------------------------------------------------------------------------
// One entry read and written from a stream cursor (stream_cursor.h) and its step source: the
// same for the sequential unpack and the pipelined walk, whose steps come from the ring.

// What read_entry_header read: the end marker, or an entry's size (its name and path are in
// the scratch), or the failure that the header of entry `entry` met.
struct entry_header {
  bool end;
  std::uint64_t size;
  unpack_failure failure;
};

// Reads the header of entry `entry` (from 0 in the stream): its name into `scratch.name`, its
// path below `target` (whose length is `target_length`) into `scratch.path`, and its size; or
// the end marker. A name that cannot be read fails as undecodable, a path that would not fit
// as too long.
entry_header read_entry_header(stream_cursor& cursor, step_source& steps, std::uint64_t entry, const wchar_t* target,
                               std::size_t target_length, unpack_scratch& scratch);

// Where write_entry_content writes: the closer its file goes to (one without a thread closes
// it on the spot), the record told of the file and the counter of bytes written (either may be
// null), and a chunk's scratch (write_chunk_size bytes).
struct entry_output {
  file_closer& closer;
  run_record* record;
  std::atomic<std::uint64_t>* bytes_written;
  unsigned char* chunk;
};

// Creates or replaces the file `path` of entry `entry` and writes the next `size` bytes of the
// stream to it in write_chunk_size chunks, from where they lie in a step or copied into the
// scratch when they span two. Its directory must exist. Returns the failure it met: the file
// that cannot be created, a chunk that cannot be read (the steps ended or stopped) or written.
// The file goes to the closer in every case, with the chunks written before a failure.
unpack_failure write_entry_content(stream_cursor& cursor, step_source& steps, std::uint64_t entry, const wchar_t* path,
                                   std::uint64_t size, const entry_output& output);

// ---------------------------------------------------------------------------------------------
// The sequential unpack.

// Walks the entry stream through `reader` (nothing read yet) and writes every entry to
// <target directory>\<name>, creating its directories; after the end marker, decodes the frame
// to its end. Counts into `counts`. Returns the first failure, which ends the unpack where it
// happens: the files written before it stay, and the file of a failed write keeps the chunks
// written before it. Its path lies in `scratch`.
unpack_failure unpack_entries(payload_reader& reader, const unpack_target& target, unpack_counts& counts,
                              unpack_scratch& scratch);

// The sequential reads and writes of one entry through `reader`, for a walk of the stream of
// its own (a cached launcher's repair, which writes single entries and records nothing): the
// entry's header as read_entry_header reads it; a pass over its `size` bytes of content, false
// when the stream ends first; and its content written to the file `path`, created or replaced
// (its directory must exist), in chunks through `chunk` (write_chunk_size bytes), which ends the
// run with unpack_entries's report when it fails.
entry_header read_entry_header(payload_reader& reader, std::uint64_t entry, const wchar_t* target,
                               std::size_t target_length, unpack_scratch& scratch);
bool skip_entry_content(payload_reader& reader, std::uint64_t size);
void write_entry_file(payload_reader& reader, const wchar_t* path, std::uint64_t size, unsigned char* chunk);
