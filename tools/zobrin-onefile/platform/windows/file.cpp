// The Windows side of file.h: wide functions over extended-length paths.
//
// Links: a reparse point in the application directory (a symbolic link, a junction, or a file
// system filter's placeholder such as a cloud file) is followed as the POSIX side follows a
// symbolic link: what it leads to is packed under the link's name, a link that leads nowhere
// is refused as dangling, one the system cannot resolve (ERROR_CANT_RESOLVE_FILENAME, Windows'
// loop) as a loop, and one that leads back to an enclosing directory as a loop too. What
// differs: the dangling message cannot show the link's target (reading it needs the reparse
// data's layout per kind, so the message leaves it out), and Windows has no fifos, sockets or
// devices to meet in a directory. Wine cannot make a Windows link; it shows a Unix symbolic
// link to a directory as a reparse point (the tests pack one) and leaves a dangling or looping
// one out of the listing altogether, so under Wine such a link is skipped, not refused.
#include "platform/file.h"

#include <windows.h>

#include <algorithm>

#include "base/onefile_error.h"
#include "base/unicode.h"
#include "platform/random_name.h"
#include "platform/standard_streams.h"
#include "platform/windows/wide_text.h"

namespace onefile::platform {
namespace {

// ReadFile and WriteFile take a 32-bit count; larger transfers go in steps of this size.
constexpr DWORD max_transfer = 1u << 30;

// WriteConsoleW takes at most this many units at once: before Windows 8 its buffer comes from a
// heap of 64 KiB shared with the rest of the call.
constexpr std::size_t max_console_units = 8192;

// Sharing that lets others read and write the files the tool reads, and lets an interruption's
// clean-up remove the files it writes.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// How often to draw a new random work directory name when one is taken, and how many random
// characters it ends with (as mkdtemp's XXXXXX).
constexpr int work_directory_attempts = 16;
constexpr std::size_t work_directory_random_length = 6;

HANDLE handle_of(File::Native native) { return reinterpret_cast<HANDLE>(native); }
File::Native native_of(HANDLE handle) { return reinterpret_cast<File::Native>(handle); }

std::uint64_t join(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

NodeStatus status_of(HANDLE handle, SystemError& error) {
  NodeStatus status;
  switch (::GetFileType(handle)) {
    case FILE_TYPE_CHAR: status.kind = NodeKind::character_device; return status;
    case FILE_TYPE_PIPE: status.kind = NodeKind::fifo; return status;
    case FILE_TYPE_DISK: break;
    default: status.kind = NodeKind::other; return status;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) {
    error = SystemError::last();
    status.kind = NodeKind::other;
    return status;
  }
  status.kind = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? NodeKind::directory : NodeKind::regular;
  status.size = join(information.nFileSizeHigh, information.nFileSizeLow);
  status.identity = {information.dwVolumeSerialNumber, join(information.nFileIndexHigh, information.nFileIndexLow)};
  return status;
}

// Writes all `size` bytes of `data` to `handle`; false with `error` set when it cannot.
bool write_fully(HANDLE handle, const void* data, std::size_t size, SystemError& error) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD wanted = size < max_transfer ? static_cast<DWORD>(size) : max_transfer;
    DWORD written = 0;
    if (!::WriteFile(handle, bytes, wanted, &written, nullptr)) {
      error = SystemError::last();
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

// Writes `text` to the console `console` in pieces that keep each surrogate pair whole.
bool write_console(HANDLE console, const std::u16string& text, SystemError& error) {
  for (std::size_t done = 0; done < text.size();) {
    std::size_t count = std::min(max_console_units, text.size() - done);
    if (done + count < text.size() && is_high_surrogate(text[done + count - 1])) --count;
    if (!::WriteConsoleW(console, text.data() + done, static_cast<DWORD>(count), nullptr, nullptr)) {
      error = SystemError::last();
      return false;
    }
    done += count;
  }
  return true;
}

// Opens `path` for its attributes only; `follow` follows a reparse point.
HANDLE open_for_attributes(const std::wstring& path, bool follow) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Why the directory that `handle` holds cannot serve as O_DIRECTORY | O_NOFOLLOW would refuse
// it (a reparse point, met as itself, or no directory), naming it `shown_path`; empty when it
// can.
std::string held_directory_fault(HANDLE handle, const std::string& shown_path) {
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
    return "cannot open directory " + quote_path(shown_path) + ": " + SystemError::last().text();
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return "cannot open directory " + quote_path(shown_path) + ": it is a link";
  if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return "cannot open directory " + quote_path(shown_path) + ": it is not a directory";
  return {};
}

// Removes the entries of `directory` (files, and directories that are empty), then `directory`.
void remove_directory_and_entries(const std::wstring& directory) {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileExW((directory + L"\\*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring entry = directory + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        ::RemoveDirectoryW(entry.c_str());
      else
        ::DeleteFileW(entry.c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(directory.c_str());
}

}  // namespace

void File::reset() {
  if (valid()) ::CloseHandle(handle_of(native_));
  native_ = -1;
}

File File::open_for_reading(const std::string& path, SystemError& error) {
  const HANDLE handle = ::CreateFileW(extended_path(path).c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) error = SystemError::last();
  return File(native_of(handle));
}

File File::create_new(const std::string& path, SystemError& error) {
  const HANDLE handle = ::CreateFileW(extended_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) error = SystemError::last();
  return File(native_of(handle));
}

NodeStatus File::status(const std::string& path) const {
  SystemError error;
  const NodeStatus status = status_of(handle_of(native_), error);
  if (status.kind == NodeKind::other) throw_system_error("cannot read " + quote_path(path), error);
  return status;
}

std::size_t File::read_up_to(void* buffer, std::size_t size, const std::string& path) const {
  char* bytes = static_cast<char*>(buffer);
  std::size_t total = 0;
  while (total < size) {
    const DWORD wanted = size - total < max_transfer ? static_cast<DWORD>(size - total) : max_transfer;
    DWORD got = 0;
    if (!::ReadFile(handle_of(native_), bytes + total, wanted, &got, nullptr))
      throw_last_error("cannot read " + quote_path(path));
    if (got == 0) break;
    total += got;
  }
  return total;
}

void File::write_all(const void* data, std::size_t size, const std::string& path) const {
  SystemError error;
  if (!write_fully(handle_of(native_), data, size, error))
    throw_system_error("cannot write " + quote_path(path), error);
}

void File::sync(const std::string& path) const {
  if (!::FlushFileBuffers(handle_of(native_))) throw_last_error("cannot write " + quote_path(path));
}

void File::close_checked(const std::string& path) {
  if (!::CloseHandle(handle_of(release()))) throw_last_error("cannot write " + quote_path(path));
}

Directory Directory::open(const std::string& path, const std::string& shown_path) {
  // Shares reading and writing but not deletion: the directory stays what `path` names while it
  // is held.
  Directory directory;
  directory.handle_ = File(native_of(::CreateFileW(extended_path(path).c_str(), FILE_READ_ATTRIBUTES,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
  if (!directory.handle_.valid()) throw_last_error("cannot open directory " + quote_path(shown_path));
  const std::string fault = held_directory_fault(handle_of(directory.handle_.native()), shown_path);
  if (!fault.empty()) throw OnefileError(fault);
  directory.path_ = path;
  return directory;
}

Directory Directory::enter(const std::string& name, const std::string& shown_path) const {
  const std::string path = path_ + "\\" + name;
  SystemError error;
  if (!create_directory(path, error) && !error.already_exists())
    throw_system_error("cannot create directory " + quote_path(shown_path), error);
  return open(path, shown_path);
}

File Directory::create_file(const std::string& name, const std::string& shown_path) const {
  // CREATE_NEW fails on any name that exists; FILE_FLAG_OPEN_REPARSE_POINT makes sure that a
  // link there is met as itself, never followed.
  const HANDLE handle =
      ::CreateFileW(extended_path(path_ + "\\" + name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw_last_error("cannot create " + quote_path(shown_path));
  return File(native_of(handle));
}

Lookup look_up(const std::string& path) {
  const std::wstring wide = extended_path(path);
  const HANDLE itself = open_for_attributes(wide, false);
  if (itself == INVALID_HANDLE_VALUE) {
    const SystemError error = SystemError::last();
    return {error.not_found() ? LookupFault::missing : LookupFault::failed, {}, error};
  }
  SystemError error;
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  const bool tagged = ::GetFileInformationByHandleEx(itself, FileAttributeTagInfo, &tag, sizeof tag) != 0;
  if (!tagged) error = SystemError::last();
  NodeStatus status = status_of(itself, error);
  ::CloseHandle(itself);
  if (!tagged) return {LookupFault::failed, {}, error};
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    if (status.kind == NodeKind::other) return {LookupFault::failed, {}, error};
    return {LookupFault::none, status, {}};
  }
  const HANDLE target = open_for_attributes(wide, true);
  if (target == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    error = SystemError(code);
    if (error.not_found()) return {LookupFault::dangling_link, {}, error};
    if (code == ERROR_CANT_RESOLVE_FILENAME) return {LookupFault::link_loop, {}, error};
    return {LookupFault::failed, {}, error};
  }
  status = status_of(target, error);
  ::CloseHandle(target);
  if (status.kind == NodeKind::other) return {LookupFault::failed, {}, error};
  return {LookupFault::none, status, {}};
}

std::string link_target(const std::string&) { return {}; }

bool list_directory(const std::string& path, std::vector<std::string>& names, SystemError& error) {
  std::wstring pattern = extended_path(path);
  if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    error = SystemError::last();
    return false;
  }
  for (;;) {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") {
      const std::u16string units(name.begin(), name.end());
      std::optional<std::string> converted = utf16_to_utf8(units);
      if (!converted) {
        ::FindClose(search);
        throw OnefileError("cannot pack " + quote_path(path + "/" + utf16_for_display(units)) +
                           ": the name is not valid UTF-16");
      }
      names.push_back(std::move(*converted));
    }
    if (!::FindNextFileW(search, &found)) break;
  }
  const DWORD code = ::GetLastError();
  ::FindClose(search);
  if (code == ERROR_NO_MORE_FILES) return true;
  error = SystemError(code);
  return false;
}

bool create_directory(const std::string& path, SystemError& error) {
  if (::CreateDirectoryW(extended_path(path).c_str(), nullptr)) return true;
  error = SystemError::last();
  return false;
}

bool rename_replacing(const std::string& from, const std::string& to, SystemError& error) {
  if (::MoveFileExW(extended_path(from).c_str(), extended_path(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  error = SystemError::last();
  return false;
}

void remove_file(const std::string& path) { ::DeleteFileW(extended_path(path).c_str()); }

void remove_work_directory(const char* path) { remove_directory_and_entries(extended_path(path)); }

bool write_text(StandardStream stream, std::string_view text, SystemError& error) {
  const HANDLE handle = ::GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) return write_console(handle, utf8_to_utf16_replacing(text), error);
  std::string windows_lines;
  windows_lines.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') windows_lines += '\r';
    windows_lines += c;
  }
  return write_fully(handle, windows_lines.data(), windows_lines.size(), error);
}

std::string create_work_directory(const std::string& prefix) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) throw_last_error("cannot find the temporary directory");
  const std::string directory = utf8_text(std::wstring_view(temp, length));
  for (int attempt = 0; attempt < work_directory_attempts; ++attempt) {
    const std::string path = directory + prefix + random_name_characters(work_directory_random_length);
    SystemError error;
    if (create_directory(path, error)) return path;
    if (!error.already_exists()) throw_system_error("cannot create a work directory in " + quote_path(directory), error);
  }
  throw OnefileError("cannot create a work directory in " + quote_path(directory) + ": every name tried is taken");
}

}  // namespace onefile::platform
