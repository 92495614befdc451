#include "format/temp_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

#include "format/onefile_error.h"
#include "format/unicode.h"

namespace onefile {
namespace {

// How often to draw a new random name when one is taken; a clash at all is already unlikely.
constexpr int temp_name_attempts = 16;

// Splits `path` into its directory (with a trailing '/', or empty) and its last level.
std::pair<std::string, std::string> split_directory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string random_suffix(std::mt19937_64& random) {
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
  return suffix;
}

}  // namespace

TempOutput::TempOutput(std::string final_path) : final_path_(std::move(final_path)) {
  const auto [directory, base] = split_directory(final_path_);
  struct stat status;
  if (base.empty() || (::stat(final_path_.c_str(), &status) == 0 && S_ISDIR(status.st_mode)))
    throw OnefileError("output " + quote_path(final_path_) + " is a directory");

  std::mt19937_64 random(std::random_device{}());
  int error = EEXIST;
  for (int attempt = 0; attempt < temp_name_attempts && error == EEXIST; ++attempt) {
    temp_path_ = directory + "." + base + ".partial-" + random_suffix(random);
    // Registered before the file exists, so that no moment is left without cleanup.
    removed_on_signal_.emplace(temp_path_, RemovedOnSignal::Kind::file);
    file_ = FileDescriptor(::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file_.valid()) return;
    error = errno;
    removed_on_signal_.reset();
  }
  throw_system_error("cannot create output beside " + quote_path(final_path_), error);
}

TempOutput::~TempOutput() {
  if (!committed_) {
    file_.reset();
    ::unlink(temp_path_.c_str());
  }
  // removed_on_signal_ is released only after this: a signal in between finds the path gone or
  // renamed, which is harmless.
}

void TempOutput::write(const void* data, std::size_t size) {
  write_all(file_.get(), data, size, final_path_);
  size_ += size;
}

void TempOutput::commit() {
  if (::fsync(file_.get()) != 0) throw_errno("cannot write " + quote_path(final_path_));
  file_.close_checked(final_path_);
  if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0)
    throw_errno("cannot create " + quote_path(final_path_));
  committed_ = true;
}

}  // namespace onefile
