// Removing what a path names, a whole directory tree included, over extended-length paths
// (text/extended_path.h), so that no length limit leaves anything behind.
//
// Both functions share one path buffer and one stack of open searches: callers make sure that
// one of them runs at a time (the clean-up holds its removal lock).
#pragma once

// Removes what the full path `path` names: a file; a link (a junction, symbolic link or any
// other reparse point) itself, never what it points to; a directory after everything below it,
// depth first, where links are again removed themselves and never entered. A deletion refused
// with ERROR_ACCESS_DENIED (a read-only, hidden or system attribute) is tried once more after
// the attributes are cleared; a link keeps its attributes, since changing them could reach what
// it points to. Reports nothing: what cannot be removed stays, and the walk goes on with the
// rest.
void remove_path_tree(const wchar_t* path);

// True when the full path `path` (of any length) names something that exists.
bool path_exists(const wchar_t* path);
