// Why a module could not be loaded: after the loader has refused a module, its import tables
// and those of the application's own DLLs it needs are read, and each imported name is resolved
// the way the loader searched (the module's own directory, the application's directory, then
// System32, where the system also maps API sets), until the first dependency that cannot be
// found or loaded, or the first function a DLL does not export. Runs only after a failure, and
// only adds to what is reported: when it cannot tell, the report is what it was without it.
//
// The application's DLLs are mapped as images for reading only (no code of theirs runs); a
// system DLL is loaded from System32 as the loader would, so that API sets resolve as the
// system maps them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/wide_text.h"

// Room for a diagnosis's sentence: the module's path, and the quoted names of a chain of the
// application's DLLs, the dependency and a function (longer names make it give up).
constexpr std::size_t load_diagnosis_capacity = path_capacity + 20 * 1030;

struct load_diagnosis {
  // One sentence that names the module, the first dependency that cannot be had and the chain
  // of the application's DLLs through which it is needed, e.g. "'C:\...\app.dll' needs
  // 'VCRUNTIME140.dll' (through 'libfoo.dll'), which is neither in the application nor in the
  // system."; empty when the diagnosis cannot tell.
  wchar_t text[load_diagnosis_capacity];
  // The file that the system error is about, for its text's inserts: the dependency that is
  // in the application but cannot be loaded, else the module itself.
  wchar_t file[path_capacity];
  // The system error to report: that dependency's own, else the module's.
  std::uint32_t error;
};

// Finds out why `module_path` (a DLL or a program, a full path of fewer than path_capacity
// units) could not be loaded, its load having failed with `error` (GetLastError's code; for a
// process that ended before it ran, RtlNtStatusToDosError of its status:
// STATUS_DLL_NOT_FOUND gives ERROR_MOD_NOT_FOUND, STATUS_ENTRYPOINT_NOT_FOUND
// ERROR_PROC_NOT_FOUND). `application_directory` is searched after the module's own directory.
// With ERROR_PROC_NOT_FOUND it looks for a function that a DLL does not export; with any other
// error for a DLL that is neither in the application nor in the system, or that is in the
// application but cannot be loaded (not a 64-bit Windows image, unreadable).
void diagnose_load_failure(const wchar_t* module_path, const wchar_t* application_directory, std::uint32_t error,
                           load_diagnosis& diagnosis);

// Reports a main module that cannot be loaded and ends the run with status 2: "Error, load
// DLL." and the diagnosis's sentence, then the system error as fatal_pieces_system_error
// gives it (diag/diag.h).
[[noreturn]] void fatal_load_failure(const wchar_t* module_path, const wchar_t* application_directory,
                                     std::uint32_t error);
