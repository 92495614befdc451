// The sequential unpack, and the reading and writing of one entry that the pipelined walk uses too.
#include "payload/unpack.h"

#include <cwchar>

#include "platform/platform.h"

entry_header read_entry_header(stream_cursor& cursor, step_source& steps, std::uint64_t entry, const wchar_t* target,
                               std::size_t target_length, unpack_scratch& scratch) {
  const failure_point header = {entry, failure_stage_header};
  // A zero-length name is the end marker: nothing after it is read, and no size comes back.
  const std::size_t length = read_entry_name(cursor, steps, scratch.name);
  if (length == entry_name_unreadable) return {false, 0, {header, failure_kind::decode}};
  if (length == 0) return {true, 0, {}};
  // <target>\<name> and its terminating unit.
  if (target_length + 1 + length + 1 > path_capacity) return {false, 0, {header, failure_kind::path_too_long}};
  // The capacity check above guarantees the joined path fits: a 10-unit target and a 5-unit name
  // need 10 + 1 + 5 + 1 = 17 units.
  join_path(scratch.path, target, scratch.name);
  std::uint64_t size = 0;
  // A stream that ends inside the size fails as undecodable, at the header stage of this entry.
  if (!read_entry_size(cursor, steps, size)) return {false, 0, {header, failure_kind::decode}};
  return {false, size, {}};
}

unpack_failure write_entry_content(stream_cursor& cursor, step_source& steps, std::uint64_t entry, const wchar_t* path,
                                   std::uint64_t size, const entry_output& output) {
  // CREATE_ALWAYS replaces any existing file; the record hears of the file only once it opens, so
  // a failed open records nothing.
  const HANDLE file = win.CreateFileW(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {{entry, failure_stage_open}, failure_kind::open, 0, path};
  if (output.record != nullptr) output.record->file_written(path);
  unpack_failure failure;
  // Each chunk has its own failure stage: a size of 70000 gives chunks of 32768, 32768 and 4464,
  // and a failure in the third is stage failure_stage_chunk(2), which is 4. A size of 0 skips the
  // loop and leaves an empty file.
  for (std::uint64_t chunk_index = 0, remaining = size; remaining > 0; ++chunk_index) {
    const std::size_t chunk = remaining < write_chunk_size ? static_cast<std::size_t>(remaining) : write_chunk_size;
    const unsigned char* bytes = cursor.read_span(steps, output.chunk, chunk);
    DWORD written = 0;
    if (bytes == nullptr || !win.WriteFile(file, bytes, static_cast<DWORD>(chunk), &written, nullptr)) {
      const failure_point point = {entry, failure_stage_chunk(chunk_index)};
      failure = bytes == nullptr ? unpack_failure{point, failure_kind::decode}
                                 : unpack_failure{point, failure_kind::write, win.GetLastError()};
      break;
    }
    // The count grows only after a chunk is written, so progress never shows unwritten bytes.
    if (output.bytes_written != nullptr) output.bytes_written->fetch_add(chunk, std::memory_order_relaxed);
    remaining -= chunk;
  }
  // Every opened file reaches the closer, on failure too, with what was written so far.
  output.closer.close(file);
  return failure;
}

unpack_failure unpack_entries(payload_reader& reader, const unpack_target& target, unpack_counts& counts,
                              unpack_scratch& scratch) {
  const wchar_t* target_directory = target.record.target();
  const std::size_t target_length = std::wcslen(target_directory);
  // Without a thread of its own the closer closes every file on the spot.
  file_closer closer;
  const entry_output output = {closer, &target.record, &counts.bytes, scratch.chunk};
  step_source steps(reader);
  for (std::uint64_t entry = 0;; ++entry) {
    const entry_header header = read_entry_header(reader, entry, target_directory, target_length, scratch);
    if (header.failure.happened()) return header.failure;
    if (header.end) {
      // After the end marker the reader must finish the frame; if it cannot, the failure is a
      // decode one at this entry's header stage.
      if (reader.finish()) return {};
      return {{entry, failure_stage_header}, failure_kind::decode};
    }
    ++counts.entries;
    wchar_t directory[path_capacity];
    // The entry's parent directories are made before its file is created, since
    // write_entry_content needs them to exist.
    if (parent_directory(scratch.path, directory)) target.directories.ensure_with_parents(directory, &target.record);
    const unpack_failure failure = write_entry_content(reader.cursor(), steps, entry, scratch.path, header.size, output);
    if (failure.happened()) return failure;
  }
}

entry_header read_entry_header(payload_reader& reader, std::uint64_t entry, const wchar_t* target,
                               std::size_t target_length, unpack_scratch& scratch) {
  // The step source wraps the same reader whose cursor is read, so headers and content read the
  // stream in one order.
  step_source steps(reader);
  return read_entry_header(reader.cursor(), steps, entry, target, target_length, scratch);
}

bool skip_entry_content(payload_reader& reader, std::uint64_t size) {
  step_source steps(reader);
  return reader.cursor().skip(steps, size);
}

void write_entry_file(payload_reader& reader, const wchar_t* path, std::uint64_t size, unsigned char* chunk) {
  file_closer closer;
  step_source steps(reader);
  // A lone entry uses index 0 and has no record or byte counter; a failure is reported right away,
  // as unpack_entries's caller would report it.
  const unpack_failure failure = write_entry_content(reader.cursor(), steps, 0, path, size, {closer, nullptr, nullptr, chunk});
  if (failure.happened()) report_unpack_failure(failure);
}
