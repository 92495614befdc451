// A stand-in child for the clean-up and launch tests: sleeps, then ends with a chosen status.
//   sleeper.exe MILLISECONDS STATUS   (STATUS in any base strtoul accepts)
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) return 100;
  Sleep(std::strtoul(argv[1], nullptr, 0));
  return static_cast<int>(std::strtoul(argv[2], nullptr, 0));
}
