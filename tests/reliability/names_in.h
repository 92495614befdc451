// The names directly inside a directory (files and sub-directories, without "." and ".."): what
// a run left behind in the temporary directory it was given.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

inline std::vector<std::wstring> names_in(const std::wstring& directory) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}
