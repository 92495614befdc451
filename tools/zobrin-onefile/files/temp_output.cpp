#include "files/temp_output.h"

#include <filesystem>
#include <utility>

#include "base/onefile_error.h"
#include "base/unicode.h"
#include "platform/random_name.h"

namespace onefile {
namespace {

// How often to draw a new random name when one is taken, a clash at all being unlikely with
// this many random characters.
constexpr int temp_name_attempts = 16;
constexpr std::size_t temp_name_random_length = 12;

// Splits `path` into its directory (with its trailing separator, or empty) and its last level.
std::pair<std::string, std::string> split_directory(const std::string& path) {
  const std::string base = std::filesystem::u8path(path).filename().u8string();
  return {path.substr(0, path.size() - base.size()), base};
}

bool is_directory(const std::string& path) {
  const platform::Lookup lookup = platform::look_up(path);
  return lookup.fault == platform::LookupFault::none && lookup.status.kind == platform::NodeKind::directory;
}

}  // namespace

TempOutput::TempOutput(std::string final_path) : final_path_(std::move(final_path)) {
  const auto [directory, base] = split_directory(final_path_);
  if (base.empty() || is_directory(final_path_))
    throw OnefileError("output " + quote_path(final_path_) + " is a directory");

  platform::SystemError error;
  for (int attempt = 0; attempt < temp_name_attempts && (attempt == 0 || error.already_exists()); ++attempt) {
    temp_path_ = directory + "." + base + ".partial-" + platform::random_name_characters(temp_name_random_length);
    // Registered before the file exists, so that no moment is left without cleanup.
    removed_on_signal_.emplace(temp_path_, platform::RemovedOnSignal::Kind::file);
    file_ = platform::File::create_new(temp_path_, error);
    if (file_.valid()) {
      removed_on_signal_->set_open_file(file_);
      return;
    }
    removed_on_signal_.reset();
  }
  platform::throw_system_error("cannot create output beside " + quote_path(final_path_), error);
}

TempOutput::~TempOutput() {
  if (!committed_) {
    if (removed_on_signal_) removed_on_signal_->set_open_file(platform::File());
    file_.reset();
    platform::remove_file(temp_path_);
  }
  // removed_on_signal_ is released only after this: a signal in between finds the path gone or
  // renamed, which is harmless.
}

void TempOutput::write(const void* data, std::size_t size) {
  file_.write_all(data, size, final_path_);
  size_ += size;
}

void TempOutput::commit() {
  file_.sync(final_path_);
  removed_on_signal_->set_open_file(platform::File());
  file_.close_checked(final_path_);
  platform::SystemError error;
  if (!platform::rename_replacing(temp_path_, final_path_, error))
    platform::throw_system_error("cannot create " + quote_path(final_path_), error);
  committed_ = true;
}

void write_output_file(const std::string& path, ByteView bytes) {
  const std::string parent = std::filesystem::u8path(path).parent_path().u8string();
  if (!parent.empty()) platform::create_directories(parent);
  TempOutput output(path);
  output.write(bytes.data, bytes.size);
  output.commit();
}

}  // namespace onefile
