#include "platform/platform.h"

// Filled from the same list that declares the members, in the same order.
const windows_api real_windows_api = {
#define ZOBRIN_REAL_WINDOWS_CALL(name) ::name,
    ZOBRIN_WINDOWS_CALLS(ZOBRIN_REAL_WINDOWS_CALL)
#undef ZOBRIN_REAL_WINDOWS_CALL
};

windows_api win = real_windows_api;
