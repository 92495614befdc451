// Listing the subdirectories of a directory: the one listing of the sweep's candidates and of the
// cache's housekeeping.
#pragma once

#include <windows.h>

// Calls `visit(found, context)` for each directory in `directory` (a full path) that is no link
// and no "." or "..", in the order listed, until `visit` returns false. Does nothing when
// `directory` cannot be listed, a path too long for the launcher's buffers included.
void for_each_subdirectory(const wchar_t* directory, bool (*visit)(const WIN32_FIND_DATAW& found, void* context),
                           void* context);
