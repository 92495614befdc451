/*
 * Lists directory\* and hands each subdirectory that is no link to the callback until it returns
 * false; the search is closed on every exit once opened.
 */
#include "files/subdirectories.h"

#include "platform/platform.h"
#include "text/wide_text.h"

void for_each_subdirectory(const wchar_t* directory, bool (*visit)(const WIN32_FIND_DATAW& found, void* context),
                           void* context) {
  wchar_t pattern[path_capacity];
  if (!join_path_if_it_fits(pattern, path_capacity, directory, L"*")) return;
  WIN32_FIND_DATAW found;
  const HANDLE search =
      win.FindFirstFileExW(pattern, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const DWORD attributes = found.dwFileAttributes;
    // The mask keeps only entries with the directory bit set and the reparse bit clear, so
    // junctions and directory links are never visited.
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != FILE_ATTRIBUTE_DIRECTORY ||
        is_dot_name(found.cFileName))
      continue;
    if (!visit(found, context)) break;
  } while (win.FindNextFileW(search, &found));
  win.FindClose(search);
}
