// Watching the launcher delete files through the call table, in either of the two ways it does:
// DeleteFileW by path, or, where the removal walk guards against links (under Wine), a
// disposition set through the handle that showed where the file lies (files/removal_walk.h).
#pragma once

#include <windows.h>

#include <string>

#include "win_override.h"

// For the life of the object, `decide(path)` runs before each deletion of a file, on whichever
// thread makes it, with the file's path ("\\?\C:\..." either way), and says whether the deletion
// goes ahead; one it refuses fails with ERROR_SHARING_VIOLATION, as when someone holds the file.
class deletion_observer {
 public:
  explicit deletion_observer(bool (*decide)(const std::wstring& path)) { decide_ = decide; }
  deletion_observer(const deletion_observer&) = delete;
  deletion_observer& operator=(const deletion_observer&) = delete;

 private:
  static bool refuse() {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  static BOOL WINAPI delete_file(LPCWSTR path) {
    return decide_(path) ? real_windows_api.DeleteFileW(path) : refuse();
  }
  static BOOL WINAPI set_information(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size) {
    if (kind == FileDispositionInfo) {
      wchar_t path[MAX_PATH * 4] = L"";
      GetFinalPathNameByHandleW(file, path, MAX_PATH * 4, 0);
      if (!decide_(path)) return refuse();
    }
    return real_windows_api.SetFileInformationByHandle(file, kind, information, size);
  }

  static inline bool (*decide_)(const std::wstring& path) = nullptr;
  scoped_win_override<decltype(win.DeleteFileW)> by_path_ = override_win(win.DeleteFileW, delete_file);
  scoped_win_override<decltype(win.SetFileInformationByHandle)> by_handle_ =
      override_win(win.SetFileInformationByHandle, set_information);
};
