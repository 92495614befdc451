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

std::string quoted(const std::string& path) { return "'" + bytes_for_display(path) + "'"; }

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
    throw OnefileError("output " + quoted(final_path_) + " is a directory");

  std::mt19937_64 random(std::random_device{}());
  for (int attempt = 0; attempt < temp_name_attempts; ++attempt) {
    temp_path_ = directory + "." + base + ".partial-" + random_suffix(random);
    file_ = FileDescriptor(::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file_.valid()) return;
    if (errno != EEXIST) break;
  }
  throw_errno("cannot create output beside " + quoted(final_path_));
}

TempOutput::~TempOutput() {
  if (committed_ || temp_path_.empty()) return;
  file_.reset();
  ::unlink(temp_path_.c_str());
}

void TempOutput::write(const void* data, std::size_t size) {
  write_all(file_.get(), data, size, final_path_);
  size_ += size;
}

void TempOutput::commit() {
  if (::fsync(file_.get()) != 0) throw_errno("cannot write " + quoted(final_path_));
  file_.close_checked(final_path_);
  if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0)
    throw_errno("cannot create " + quoted(final_path_));
  committed_ = true;
}

}  // namespace onefile
