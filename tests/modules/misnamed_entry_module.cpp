// Test main modules whose entry is exported under a name other than the exact `run_code`:
// built once with C++ linkage (a decorated name) and once as `Run_Code` (another case).
#include <windows.h>

#ifdef ZOBRIN_WRONG_CASE
extern "C" __declspec(dllexport) int Run_Code(int, wchar_t**, const wchar_t*) { return 0; }
#else
__declspec(dllexport) int run_code(int, wchar_t**, const wchar_t*) { return 0; }
#endif
