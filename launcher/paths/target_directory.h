// The directories a run works in, from path specs: the target directory the application is
// unpacked into (a cached launcher's cache directory), and the user's home directory.
#pragma once

#include "paths/path_spec.h"
#include "text/wide_text.h"

// Expands the spec `spec` and makes it absolute into `directory` (path_capacity units, zero
// after the path's NUL, so that no unit of the expanded text lingers there). A failed
// expansion is reported before its partial text is made absolute, so that it always gets its
// message (spec_expansion_failed; an empty partial text has no full path). A full path that
// fails or does not fit ends the run silently.
void compute_target_directory(const wchar_t* spec, const spec_context& context, wchar_t* directory);

// Writes the expansion of "{HOME}", the user's profile directory, into `home` (path_capacity
// units); when it cannot be expanded, reports that through spec_expansion_failed("{HOME}").
void find_home_directory(wchar_t* home);
