// The launcher's entry: a GUI-subsystem program without a window.
#include <windows.h>

#include <cstdlib>

#include "driver/run_sequence.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return run_launcher(__argc, __wargv); }
