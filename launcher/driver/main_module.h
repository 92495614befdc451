// Running the application inside the child: the main module is loaded into this process and
// its exported `run_code` is called.
#pragma once

// What the main module exports as `run_code` (undecorated): the argument count, the wide
// argument vector (argc strings and a null element) and the module's own full path; the result
// becomes the process's exit status.
using run_code_function = int (*)(int argc, wchar_t** argv, const wchar_t* module_path);

// Adds the target directory to the DLL search, loads main_module_path searching only its own
// directory, the user DLL directories and System32, and returns what `run_code` returns.
// A module that cannot be loaded ends the run with "Error, load DLL." and the system error; one
// without `run_code` with "Error, DLL entry point not found.". An empty main_module_path (an
// entry stream without entries) ends it with "Error, couldn't decode attached data.".
int enter_main_module(int argc, wchar_t** argv);
