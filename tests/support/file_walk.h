// One depth-first walk over what lies below a directory, shared by the test support library,
// the tests and the test main modules (which link nothing of the tests but can include this
// header).
#pragma once

#include <windows.h>

#include <string>

// Calls `visit(path relative to root, its find data)` for every file and directory below
// `root`, depth first, a directory before what it holds. A directory that cannot be listed is
// visited but not entered.
template <typename Visit>
void for_each_entry(const std::wstring& root, Visit visit, const std::wstring& relative = L"") {
  WIN32_FIND_DATAW found;
  const std::wstring base = relative.empty() ? root : root + L"\\" + relative;
  const HANDLE search = FindFirstFileW((base + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = relative.empty() ? name : relative + L"\\" + name;
    visit(path, found);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) for_each_entry(root, visit, path);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// Calls `visit(path relative to root, its find data)` for every file below `root`, depth first;
// directories are entered, not visited.
template <typename Visit>
void for_each_file(const std::wstring& root, Visit visit) {
  for_each_entry(root, [&](const std::wstring& path, const WIN32_FIND_DATAW& found) {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) visit(path, found);
  });
}
