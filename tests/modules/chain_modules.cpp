// A chain of DLLs for the diagnosis of a failed load: the main module (chain_main_module.dll)
// imports chain_first.dll, which imports chain_second.dll, which imports far_dependency.dll.
// One source, compiled once per link with ZOBRIN_CHAIN_<link> set; far_dependency.dll comes in
// two builds, with and (ZOBRIN_CHAIN_FAR_OLD) without the function chain_second.dll imports.
#include <cstdio>

#define EXPORTED extern "C" __declspec(dllexport)
#define IMPORTED extern "C" __declspec(dllimport)

#if defined(ZOBRIN_CHAIN_MAIN)
IMPORTED int first_function();
EXPORTED int run_code(int, wchar_t**, const wchar_t*) {
  std::printf("the chain gave %d\n", first_function());
  return 0;
}
#elif defined(ZOBRIN_CHAIN_FIRST)
IMPORTED int second_function();
EXPORTED int first_function() { return second_function() + 1; }
#elif defined(ZOBRIN_CHAIN_SECOND)
IMPORTED int far_function();
EXPORTED int second_function() { return far_function() + 1; }
#elif defined(ZOBRIN_CHAIN_FAR_OLD)
EXPORTED int older_function() { return 0; }
#else
EXPORTED int far_function() { return 40; }
#endif
