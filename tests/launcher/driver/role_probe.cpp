// A small program for the role tests: linked with the launcher library, it decides its role
// from its environment the way a launcher does and prints "parent" or "child".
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
  std::puts(determine_role() == instance_role::child ? "child" : "parent");
  return 0;
}
