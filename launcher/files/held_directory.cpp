/*
 * Opens, creates and renames directories so that each stays held by a handle that shares reading
 * and writing but not deletion. hold_directory retries an open through sharing violations.
 * open_to_take opens with delete access and rejects anything but a plain directory, and
 * take_directory then asks the caller's accept callback and renames through that handle.
 * create_held_directory calls NtCreateFile on a native path, so the directory is created and held
 * in one call.
 */
#include "files/held_directory.h"

#include <cstring>
#include <cwchar>

#include "platform/platform.h"
#include "text/extended_path.h"
#include "text/wide_text.h"

namespace {

// The native form of a full path: "\??\C:\dir" or "\??\UNC\server\share\dir", from its
// extended-length form ("\\?\C:\dir"), which the native layer takes as it is.
constexpr std::size_t native_path_capacity = path_capacity + 8;

bool to_native_path(const wchar_t* path, wchar_t (&native)[native_path_capacity]) {
  if (!to_extended_path(path, native, native_path_capacity) || std::wcsncmp(native, L"\\\\?\\", 4) != 0) return false;
  native[1] = L'?';
  native[2] = L'?';
  return true;
}

}  // namespace

HANDLE hold_directory(const wchar_t* path, DWORD access, DWORD& error, int attempts) {
  for (int attempt = 1;; ++attempt) {
    const HANDLE handle = win.CreateFileW(path, access | FILE_LIST_DIRECTORY, hold_share, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    error = win.GetLastError();
    // Only a sharing violation is waited out; with attempts at 50, the 50th failed open returns
    // its error without sleeping.
    if (error != ERROR_SHARING_VIOLATION || attempt >= attempts) return INVALID_HANDLE_VALUE;
    win.Sleep(hold_retry_ms);
  }
}

HANDLE open_to_take(const wchar_t* path, DWORD& error) {
  const HANDLE taken = win.CreateFileW(path, DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                                       hold_share, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (taken == INVALID_HANDLE_VALUE) {
    error = win.GetLastError();
    return taken;
  }
  FILE_BASIC_INFO basic = {};
  // With FILE_FLAG_OPEN_REPARSE_POINT a link opens as itself and carries
  // FILE_ATTRIBUTE_REPARSE_POINT, so the mask accepts only a directory that is not a link. A
  // failed query is refused as well.
  if (win.GetFileInformationByHandleEx(taken, FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY)
    return taken;
  win.CloseHandle(taken);
  error = ERROR_DIRECTORY;
  return INVALID_HANDLE_VALUE;
}

bool take_directory(const wchar_t* path, const wchar_t* new_path, bool (*accept)(HANDLE taken, void* context),
                    void* context, DWORD& error) {
  const HANDLE taken = open_to_take(path, error);
  if (taken == INVALID_HANDLE_VALUE) return false;
  // accept runs before the rename, and a refusal skips the rename and leaves error untouched.
  const bool renamed = (accept == nullptr || accept(taken, context)) && rename_held_directory(taken, new_path, error);
  win.CloseHandle(taken);
  return renamed;
}

HANDLE create_held_directory(const wchar_t* path, DWORD access, const SECURITY_DESCRIPTOR* security, DWORD& error) {
  wchar_t native[native_path_capacity];
  if (!to_native_path(path, native)) {
    error = ERROR_BAD_PATHNAME;
    return INVALID_HANDLE_VALUE;
  }
  UNICODE_STRING name;
  name.Buffer = native;
  // Both lengths count bytes: Length leaves out the terminator and MaximumLength includes it.
  name.Length = static_cast<USHORT>(std::wcslen(native) * sizeof(wchar_t));
  name.MaximumLength = static_cast<USHORT>(name.Length + sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr,
                             const_cast<SECURITY_DESCRIPTOR*>(security));
  IO_STATUS_BLOCK status_block = {};
  HANDLE handle = nullptr;
  // Synchronous, so that the handle serves the Win32 functions as CreateFileW's would.
  const NTSTATUS status = win.NtCreateFile(
      &handle, access | FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes, &status_block, nullptr, FILE_ATTRIBUTE_NORMAL,
      hold_share, FILE_CREATE, FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (NT_SUCCESS(status)) return handle;
  error = win.RtlNtStatusToDosError(status);
  return INVALID_HANDLE_VALUE;
}

bool rename_held_directory(HANDLE held, const wchar_t* new_path, DWORD& error) {
  // The rename's record on the stack, with room for any path of the launcher's buffers.
  union {
    FILE_RENAME_INFO info;
    unsigned char bytes[sizeof(FILE_RENAME_INFO) + path_capacity * sizeof(wchar_t)];
  } rename = {};
  const std::size_t name_bytes = bounded_length(new_path, path_capacity) * sizeof(wchar_t);
  // FALSE makes the rename fail when new_path exists instead of replacing it.
  rename.info.ReplaceIfExists = FALSE;
  rename.info.FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename.info.FileName, new_path, name_bytes);
  const DWORD size = static_cast<DWORD>(sizeof(FILE_RENAME_INFO) + name_bytes);
  const bool renamed = win.SetFileInformationByHandle(held, FileRenameInfo, &rename.info, size) != FALSE;
  if (!renamed) error = win.GetLastError();
  return renamed;
}
