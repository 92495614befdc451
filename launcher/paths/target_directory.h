#pragma once

#include "text/wide_text.h"

// The absolute path of the target directory the application is unpacked into. Written by the
// run sequence on the main thread (expanded, then made absolute) and final before the console
// control handler is registered; read by unpacking, the start of the main module and the
// clean-up (also from the handler's thread). The units after its NUL are kept zero.
extern wchar_t target_directory[path_capacity];
