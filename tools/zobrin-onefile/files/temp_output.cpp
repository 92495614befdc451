#include "files/temp_output.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "base/onefile_error.h"
#include "base/unicode.h"

namespace onefile {
namespace {

// How often to draw a new random name when one is taken; a clash at all is already unlikely.
constexpr int temp_name_attempts = 16;

// Splits `path` into its directory (with its trailing separator, or empty) and its last level.
std::pair<std::string, std::string> split_directory(const std::string& path) {
  const std::string base = std::filesystem::u8path(path).filename().u8string();
  return {path.substr(0, path.size() - base.size()), base};
}

std::string random_suffix(std::mt19937_64& random) {
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
  return suffix;
}

}  // namespace

TempOutput::TempOutput(std::string final_path) : final_path_(std::move(final_path)) {
  const auto [directory, base] = split_directory(final_path_);
  std::error_code ignored;
  if (base.empty() || std::filesystem::is_directory(std::filesystem::u8path(final_path_), ignored))
    throw OnefileError("output " + quote_path(final_path_) + " is a directory");

  std::mt19937_64 random(std::random_device{}());
  platform::SystemError error;
  for (int attempt = 0; attempt < temp_name_attempts && (attempt == 0 || error.already_exists()); ++attempt) {
    temp_path_ = directory + "." + base + ".partial-" + random_suffix(random);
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

}  // namespace onefile
