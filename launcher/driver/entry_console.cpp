// The entry of the console-subsystem template: started from a console, the shell waits for it,
// and its standard streams and console events are that console's.
#include "driver/run_sequence.h"

int wmain(int argc, wchar_t** argv) { return run_launcher(argc, argv); }
