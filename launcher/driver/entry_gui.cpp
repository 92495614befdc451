// The entry of the GUI-subsystem template: a program without a window or a console of its own.
#include <windows.h>

#include <cstdlib>

#include "driver/run_sequence.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return run_launcher(__argc, __wargv); }
