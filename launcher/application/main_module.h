// Running the application in this process: the main module is loaded and its exported
// `run_code` is called. The child of the default mode and a cached launcher both run it so.
#pragma once

// What the main module exports as `run_code` (undecorated): the argument count, the wide
// argument vector (argc strings and a null element) and the module's own full path; the result
// becomes the process's exit status.
using run_code_function = int (*)(int argc, wchar_t** argv, const wchar_t* module_path);

// Writes `directory`\`name` (the configuration's main module; `directory` a full path) into
// `path` (path_capacity units). A missing name, or one longer than an entry name can be, ends
// the run with "Error, couldn't decode attached data."; a path that does not fit ends the run
// silently.
void main_module_path(const wchar_t* directory, const wchar_t* name, wchar_t* path);

// Loads `directory`\`name` (its path as main_module_path makes it), with
// `directory` added to the DLL search and the module's dependencies searched only in its own
// directory, the user DLL directories and System32, writes its full path into `module_path`
// (path_capacity units; run_code's third argument) and returns its `run_code`. A module that
// cannot be loaded ends the run with "Error, load DLL.", what the diagnosis of the failure found
// (dependencies/load_diagnosis.h) and the system error; one without `run_code` with "Error, DLL
// entry point not found.".
run_code_function load_main_module(const wchar_t* directory, const wchar_t* name, wchar_t* module_path);

// load_main_module, then returns what its `run_code` returns for `argc` and `argv`.
int run_main_module(const wchar_t* directory, const wchar_t* name, int argc, wchar_t** argv);
