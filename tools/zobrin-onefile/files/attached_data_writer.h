// Writes the attached data: the header, the entry stream compressed into one zstd frame, the
// padding and the trailer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/app_collector.h"

namespace onefile {

// The compressor's own account of the frame it is making, as zstd reports it. Reading runs
// ahead of compression: zstd takes in up to a job or more per worker before compressing it, so
// `ingested` reaches the total long before `consumed` does at the slower levels.
struct CompressionProgress {
  std::uint64_t ingested;  // bytes of the entry stream handed to the compressor
  std::uint64_t consumed;  // of those, the bytes it has compressed
  std::uint64_t produced;  // compressed bytes it has made of them
  std::uint64_t total;     // the entry stream's length
};

// Called after each step of the compressor, while input is handed to it and while it finishes
// the frame, with its progress. It may throw to abandon the write: the exception propagates,
// once zstd's running jobs have finished, and no output is left behind.
using ProgressCallback = std::function<void(const CompressionProgress& progress)>;

// With the long-distance matcher, the full 2^27 window and 16 MiB jobs, level 20 came within
// 0.8% of the size of level 22 on a 78 MB application of DLL-like files, in a third of the time
// on two cores: level 22 makes jobs so large that one core does all the work.
inline constexpr int default_compression_level = 20;

// Size of the jobs that zstd's workers compress in parallel. A fixed size, independent of the
// number of cores, keeps the output the same on every machine; at 16 MiB every core has work
// for any application of more than a few dozen megabytes.
inline constexpr int compression_job_size = 16 << 20;

struct PackSettings {
  int compression_level = default_compression_level;  // 1 .. max_compression_level()
  // zstd worker threads, at least 1: any count of one or more gives the same bytes, while
  // single-threaded mode (0) would not, so builds stay reproducible across machines.
  unsigned worker_threads = 1;
  ProgressCallback progress;  // may be empty
};

// Highest compression level that this libzstd offers.
int max_compression_level();

// The version of the zstd that compresses, as zstd names it ("1.5.4"): part of what "the same
// inputs" means, since another version may make other frames of the same content.
std::string compressor_version();

// Highest worker thread count that this libzstd accepts; 0 when it was built without threads.
unsigned max_worker_threads();

// One worker thread for each processor this process may run on.
unsigned default_worker_threads();

// Length of the entry stream that `entries` make, end marker included.
std::uint64_t entry_stream_length(const std::vector<SourceEntry>& entries);

// Total size of the files that `entries` name: the application's size.
std::uint64_t content_length(const std::vector<SourceEntry>& entries);

// Writes the attached data for `entries`, in their order, to `output_path`, streaming each
// file's content in chunks. The frame carries zstd's content checksum, its content size and a
// window of at most 2^onefile_format::max_window_log bytes. Output goes to a temporary file that replaces
// `output_path` only once complete, and returns the attached data's length. Throws
// OnefileError on any failure, among them a source file that vanished or changed size since it
// was collected.
std::uint64_t write_attached_data(const std::vector<SourceEntry>& entries, const std::string& output_path,
                         const PackSettings& settings);

}  // namespace onefile
