// A main module for the image tests: recurses on the calling thread until the given number of
// bytes of stack is in use, then reports how deep it went, the size of that thread's stack
// reservation and the path it was loaded from.
//
//   run_code(argv: launcher, depth in bytes) -> 0 when the depth was reached
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

// Each call holds a page of its own, and the addition after the call keeps the recursion from
// becoming a loop.
__attribute__((noinline)) int descend(const char* top, std::size_t depth, std::size_t* reached) {
  volatile char page[4096];
  page[0] = 1;
  const char* here = const_cast<const char*>(&page[0]);
  const auto used = static_cast<std::size_t>(top - here);
  if (used >= depth) {
    *reached = used;
    return page[0];
  }
  return descend(top, depth, reached) + page[0];
}

}  // namespace

extern "C" __declspec(dllexport) int run_code(int argc, wchar_t** argv, const wchar_t* main_module_path) {
  if (argc < 2) {
    std::fputs("usage: image_probe DEPTH_BYTES\n", stderr);
    return 64;
  }
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  std::printf("stack reserve: %llu\n", static_cast<unsigned long long>(high - low));
  std::printf("main module: %ls\n", main_module_path);
  std::fflush(stdout);

  const char top = 0;
  std::size_t reached = 0;
  descend(&top, std::wcstoull(argv[1], nullptr, 10), &reached);
  std::printf("reached: %llu\n", static_cast<unsigned long long>(reached));
  return 0;
}
