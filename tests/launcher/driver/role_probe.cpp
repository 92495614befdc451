// A small program for the role tests: linked with the launcher library, it decides its role
// from its environment the way a launcher does and prints "parent" or "child", followed by
// " marker kept" if ZOBRIN_ONEFILE_CHILD is still in its environment afterwards.
//
//   role_probe          prints the role
//   role_probe wait     sleeps (at most a minute), standing in for a running parent
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "driver/roles.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "wait") == 0) {
    Sleep(60000);
    return 0;
  }
  const instance_role role = determine_role();
  const bool marker_kept = GetEnvironmentVariableW(L"ZOBRIN_ONEFILE_CHILD", nullptr, 0) != 0;
  std::printf("%s%s\n", role == instance_role::child ? "child" : "parent", marker_kept ? " marker kept" : "");
  return 0;
}
