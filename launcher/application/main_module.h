// Running the application inside the child: the main module is loaded into this process and
// its exported `run_code` is called.
#pragma once

#include "text/wide_text.h"

// What the main module exports as `run_code` (undecorated): the argument count, the wide
// argument vector (argc strings and a null element) and the module's own full path; the result
// becomes the process's exit status.
using run_code_function = int (*)(int argc, wchar_t** argv, const wchar_t* module_path);

// Full path of the main module, target_directory\<build_main_module>. Written by
// enter_main_module on the main thread before the module is loaded; read only there.
extern wchar_t main_module_path[path_capacity];

// Sets main_module_path from the configuration's main module name, adds the target directory to
// the DLL search, loads the module searching only its own directory, the user DLL directories
// and System32, and returns what `run_code` returns. A configuration without a main module
// name, or with one longer than an entry name can be, ends the run with "Error, couldn't decode
// attached data."; a path that does not fit aborts. A module that cannot be loaded ends the run
// with "Error, load DLL." and the system error; one without `run_code` with "Error, DLL entry
// point not found.".
int enter_main_module(int argc, wchar_t** argv);
