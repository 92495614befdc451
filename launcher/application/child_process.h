// The child process that runs the application: the launcher's own executable started again
// (the main module a DLL), or the application's own program (the main module an EXE), which
// the parent of the default mode, a second instance beside it and a cached launcher all start
// the same way. Started with this process's standard handles, environment and current
// directory, bound to this process by a job, and waited for.
//
// Every start of a child, its command line and process id, and every exit status read back,
// pass through this file's start_bound_child and wait_for_child.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "dependencies/load_diagnosis.h"

// Capacity of a child's command line in units, NUL included: the longest the system accepts.
constexpr std::size_t command_line_capacity = 32768;

// Exit status passed on when the child's own status cannot be read.
constexpr std::uint32_t unreadable_child_status = 1;

// A child as started: its process handle (the caller's to close) and its id.
struct started_child {
  HANDLE process;
  DWORD id;
};

// The rest of `command_line` after its argument 0, as the system's split finds argument 0:
// right after its closing quote when the line opens with a double quote (at the end when the
// quote never closes), else at the first space or tab (at the end when there is none). Pure.
const wchar_t* text_after_argument_zero(const wchar_t* command_line);

// Writes into `line` (command_line_capacity units) `program` in double quotes (a path holds
// none), followed unit for unit by the text after argument 0 of this process's command line:
// the arguments exactly as the launcher was given them, so that a program that splits its
// command line by rules of its own sees what a direct start gives it. Ends the run silently
// when the whole does not fit.
void build_program_command_line(const wchar_t* program, wchar_t* line);

// Starts `executable` with `command_line` (a buffer the system may change) as the child, unless
// an interrupt stopped the main thread first (begin_child_start, interrupt/: then it never
// returns), and binds it to this process before it runs any code: started suspended, it is put
// into a job that ends it when the job's last handle, this process's, closes (so it ends with
// the launcher however the launcher ends), and only then resumed. Processes the child starts
// leave the job silently. Where the job cannot be made or the child put into it (a launcher in
// a job that allows neither nesting nor breakaway), the child runs unbound, and nothing is
// said. The child shares this process's console, standard handles, environment and current
// directory. A child that cannot be started ends the run: a program (`program` true) with
// "Error, couldn't start program '<executable>'." and the system error, the launcher's own
// executable with "Error, couldn't launch child" and the system error.
started_child start_bound_child(const wchar_t* executable, wchar_t* command_line, bool program);

// Waits for the child `process` without a time limit and returns its 32-bit exit status
// (unreadable_child_status when it cannot be read).
std::uint32_t wait_for_child(HANDLE process);

// Whether a program's exit status is one that the system's loader ends a process with when it
// cannot start it: a DLL that the program imports is missing (STATUS_DLL_NOT_FOUND), or a
// function it imports from one (STATUS_ENTRYPOINT_NOT_FOUND). The loader does so before any of
// the program's own code runs; a status is all the parent learns of it, so a program whose own
// code ends with one of these two is taken for one that never ran. Pure.
bool program_load_failed(std::uint32_t status);

// For a program that program_load_failed says never ran (`status`): finds out why
// (dependencies/load_diagnosis.h: the missing DLL or function and the chain that needs it,
// searched in the program's directory, then `application_directory`, then System32) while its
// files are still there, and lets go of the files it read, so that a clean-up can remove them.
// For any other status it only marks `diagnosis` empty.
void diagnose_program_start(std::uint32_t status, const wchar_t* program, const wchar_t* application_directory,
                            load_diagnosis& diagnosis);

// The place where a program's status is judged, once it is known and the run has cleaned up:
// a program that program_load_failed says never ran ends the run (status 2) with "Error,
// couldn't start program." and the sentence of `diagnosis` (diagnose_program_start's), or, when
// that could not tell, with "Error, couldn't start program '<program>'."; either with the
// loader's reason as the system error. Any other status returns, to be passed on.
void check_program_started(std::uint32_t status, const wchar_t* program, load_diagnosis& diagnosis);

// The program a second instance or a cached launcher waits for, or null: the console handler
// of run_main_program reads it from the thread the system calls it on.
extern std::atomic<HANDLE> waited_program;

// For a second instance and a cached launcher: runs the program `name` in `directory` (a full
// path; the name checked as run_main_module checks it) as the child with
// build_program_command_line's command line, and returns its exit status once it has ended
// (check_program_started judges it first). A splash follows the program (splash/splash.h).
// Console events are the program's, which shares the console: a console handler keeps Ctrl+C
// and Ctrl+Break from ending this process, so that it passes on whatever status the program
// ends with, and on close, log-off and shut-down waits for the program before the system ends
// this process (and the job the program).
std::uint32_t run_main_program(const wchar_t* directory, const wchar_t* name);
