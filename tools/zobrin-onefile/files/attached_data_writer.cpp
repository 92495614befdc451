#include "files/attached_data_writer.h"

// For ZSTD_getFrameProgression, of zstd's static-only interface: its layout is promised only
// for the version compiled against, which is the one linked (the pinned zstd, linked in).
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <vector>

#include "base/onefile_error.h"
#include "base/unicode.h"
#include "entry_header.h"
#include "files/temp_output.h"
#include "onefile_format.h"
#include "platform/file.h"
#include "platform/process.h"

namespace onefile {
namespace {

// How much of a source file is read and handed to the compressor at once.
constexpr std::size_t read_chunk_size = 1 << 20;

// Room for the compressor's output in one step. While the frame ends, zstd returns only when it
// has filled this room or finished, and the workers hand over their output after each 512 KiB
// of input they compress. 16 KiB is less than such a step compresses to up to a ratio of 32, so
// each step returns (and reports progress) as soon as a worker has handed over more; with zstd's
// recommended size (128 KiB) well-compressing text held the progress still for three steps at
// a time. The room does not change the frame.
constexpr std::size_t output_step_size = 16 << 10;

void check_zstd(std::size_t result, const std::string& what) {
  if (ZSTD_isError(result)) throw OnefileError(what + ": " + ZSTD_getErrorName(result));
}

// Compresses the entry stream into one zstd frame written to `sink`.
class FrameCompressor {
 public:
  FrameCompressor(const PackSettings& settings, std::uint64_t stream_length, TempOutput& sink)
      : context_(ZSTD_createCCtx()),
        output_(output_step_size),
        sink_(sink),
        settings_(settings),
        total_(stream_length) {
    if (context_ == nullptr) throw OnefileError("cannot set up the zstd compressor: out of memory");
    set(ZSTD_c_compressionLevel, settings.compression_level, "compression level");
    set(ZSTD_c_windowLog, onefile_format::max_window_log, "window log");
    set(ZSTD_c_enableLongDistanceMatching, 1, "long-distance matching");
    set(ZSTD_c_checksumFlag, 1, "content checksum");
    set(ZSTD_c_nbWorkers, static_cast<int>(settings.worker_threads), "worker threads");
    set(ZSTD_c_jobSize, compression_job_size, "job size");
    check_zstd(ZSTD_CCtx_setPledgedSrcSize(context_, stream_length), "cannot set the frame's content size");
  }
  FrameCompressor(const FrameCompressor&) = delete;
  FrameCompressor& operator=(const FrameCompressor&) = delete;
  ~FrameCompressor() { ZSTD_freeCCtx(context_); }

  // Compresses `size` more bytes of the entry stream.
  void feed(const unsigned char* data, std::size_t size) {
    ZSTD_inBuffer input = {data, size, 0};
    while (input.pos < input.size) {
      compress_step(input, ZSTD_e_continue);
      report_progress();
    }
  }

  // Ends the frame once the whole entry stream was fed. With workers, most of the compression
  // happens here: each step waits for the oldest job to produce more, so progress keeps being
  // reported until the end.
  void finish() {
    ZSTD_inBuffer no_input = {nullptr, 0, 0};
    std::size_t remaining;
    do {
      remaining = compress_step(no_input, ZSTD_e_end);
      report_progress();
    } while (remaining != 0);
  }

 private:
  void set(ZSTD_cParameter parameter, int value, const char* what) {
    check_zstd(ZSTD_CCtx_setParameter(context_, parameter, value),
               std::string("cannot set the zstd ") + what + " to " + std::to_string(value));
  }

  // One call into zstd; writes what it produced and returns what zstd has left to flush.
  std::size_t compress_step(ZSTD_inBuffer& input, ZSTD_EndDirective directive) {
    ZSTD_outBuffer output = {output_.data(), output_.size(), 0};
    const std::size_t remaining = ZSTD_compressStream2(context_, &output, &input, directive);
    check_zstd(remaining, "compression failed");
    sink_.write(output_.data(), output.pos);
    return remaining;
  }

  void report_progress() const {
    if (!settings_.progress) return;
    const ZSTD_frameProgression frame = ZSTD_getFrameProgression(context_);
    settings_.progress({frame.ingested, frame.consumed, frame.produced, total_});
  }

  ZSTD_CCtx* context_;
  std::vector<unsigned char> output_;
  TempOutput& sink_;
  const PackSettings& settings_;
  const std::uint64_t total_;
};

void feed_entry_header(FrameCompressor& compressor, const SourceEntry& entry) {
  std::vector<unsigned char> header;
  onefile_format::append_entry_header(header, entry.name, entry.size);
  compressor.feed(header.data(), header.size());
}

// Streams the file's content; it must still be a regular file of the size it was collected with,
// because the frame's content size was already promised to zstd.
void feed_entry_content(FrameCompressor& compressor, const SourceEntry& entry,
                        std::vector<unsigned char>& buffer) {
  const std::string& path = entry.source_path;
  platform::SystemError error;
  const platform::File file = platform::File::open_for_reading(path, error);
  if (!file.valid()) {
    if (error.not_found()) throw OnefileError(quote_path(path) + " vanished while packing");
    platform::throw_system_error("cannot read " + quote_path(path), error);
  }
  if (file.status(path).kind != platform::NodeKind::regular)
    throw OnefileError(quote_path(path) + " is no longer a regular file");

  for (std::uint64_t remaining = entry.size; remaining > 0;) {
    const std::size_t wanted =
        remaining < buffer.size() ? static_cast<std::size_t>(remaining) : buffer.size();
    const std::size_t got = file.read_up_to(buffer.data(), wanted, path);
    if (got < wanted) throw OnefileError(quote_path(path) + " shrank while packing");
    compressor.feed(buffer.data(), got);
    remaining -= got;
  }
  unsigned char probe;
  if (file.read_up_to(&probe, 1, path) != 0)
    throw OnefileError(quote_path(path) + " grew while packing");
}

void validate(const PackSettings& settings) {
  const int level = settings.compression_level;
  if (level < 1 || level > max_compression_level())
    throw OnefileError("compression level " + std::to_string(level) + " is outside 1.." +
                       std::to_string(max_compression_level()));
  if (max_worker_threads() == 0) throw OnefileError("this libzstd was built without multithreading");
  if (settings.worker_threads < 1 || settings.worker_threads > max_worker_threads())
    throw OnefileError(std::to_string(settings.worker_threads) + " worker threads are outside 1.." +
                       std::to_string(max_worker_threads()));
}

}  // namespace

int max_compression_level() { return ZSTD_maxCLevel(); }

std::string compressor_version() { return ZSTD_versionString(); }

unsigned max_worker_threads() {
  const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_nbWorkers);
  return ZSTD_isError(bounds.error) ? 0 : static_cast<unsigned>(bounds.upperBound);
}

unsigned default_worker_threads() {
  const unsigned count = platform::processor_count();
  const unsigned most = max_worker_threads();
  return most > 0 && count > most ? most : count;
}

std::uint64_t entry_stream_length(const std::vector<SourceEntry>& entries) {
  std::uint64_t length = onefile_format::end_marker_length;
  for (const SourceEntry& entry : entries)
    length += onefile_format::entry_header_length(entry.name.size()) + entry.size;
  return length;
}

std::uint64_t content_length(const std::vector<SourceEntry>& entries) {
  std::uint64_t length = 0;
  for (const SourceEntry& entry : entries) length += entry.size;
  return length;
}

std::uint64_t write_attached_data(const std::vector<SourceEntry>& entries, const std::string& output_path,
                                  const PackSettings& settings) {
  validate(settings);
  TempOutput output(output_path);
  output.write(onefile_format::attached_data_header, onefile_format::attached_data_header_size);

  FrameCompressor compressor(settings, entry_stream_length(entries), output);
  std::vector<unsigned char> buffer(read_chunk_size);
  for (const SourceEntry& entry : entries) {
    feed_entry_header(compressor, entry);
    feed_entry_content(compressor, entry, buffer);
  }
  const unsigned char end_marker[onefile_format::end_marker_length] = {0, 0};
  compressor.feed(end_marker, sizeof end_marker);
  compressor.finish();

  const std::uint64_t frame_end = output.size();
  const unsigned char padding[onefile_format::trailer_alignment] = {};
  output.write(padding, onefile_format::padding_before_trailer(frame_end));
  unsigned char trailer[onefile_format::trailer_size];
  onefile_format::store_little_endian(output.size(), trailer, onefile_format::trailer_size);
  output.write(trailer, sizeof trailer);
  const std::uint64_t length = output.size();
  output.commit();
  return length;
}

}  // namespace onefile
