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

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "dependencies/module_image.h"
#include "diag/diag.h"
#include "text/wide_text.h"

// How long a chain of the application's DLLs the diagnosis follows, and how many distinct DLLs
// it keeps: far beyond any application; past either it gives up.
constexpr std::size_t max_dependency_chain = 16;
constexpr std::size_t max_known_dlls = 256;

// The sentence after the module's path, with every name cut to at most this many characters
// (names are far shorter; a damaged table's are not): the chain's, the dependency's twice and a
// function's, and the words between.
constexpr std::size_t max_shown_name = 260;
constexpr std::size_t diagnosis_sentence_capacity = (max_dependency_chain + 4) * (max_shown_name + 8) + 160;

// What the diagnosis found, and the state it found it with (the pieces point into it, into the
// module's path and into the images it mapped, which stay mapped).
struct load_diagnosis {
  // One sentence that names the module, the first dependency that cannot be had and the chain
  // of the application's DLLs through which it is needed, e.g. "'C:\...\app.dll' needs
  // 'VCRUNTIME140.dll' (through 'libfoo.dll'), which is neither in the application nor in the
  // system.", as message pieces (the module's path whole, then ASCII) from pieces[2] on, the
  // first two left to a report's message and the space after it; no pieces when the diagnosis
  // cannot tell.
  message_piece pieces[5];
  std::size_t piece_count;
  // The file that the system error is about, for its text's inserts: the dependency that is
  // in the application but cannot be loaded, else the module itself.
  const wchar_t* file;
  // The system error to report: that dependency's own, else the module's.
  std::uint32_t error;

  // The search's own state.
  enum class finding { none, missing, unusable, missing_function, gave_up };
  struct known_dll {
    const char* name;  // as an import table names it
    module_image image;
    bool in_application;
    bool walked;  // its own imports are (being) searched
  };
  finding found;
  bool functions;          // looking for a function that a DLL lacks rather than for a file
  const char* dependency;  // the DLL found to be missing, unusable or lacking `function`
  imported_function function;
  known_dll known[max_known_dlls];
  std::size_t known_count;
  const char* chain[max_dependency_chain];  // the application's DLLs from the module down
  std::size_t depth;
  const wchar_t* directories[2];  // the module's own, the application's
  wchar_t own_directory[path_capacity];
  wchar_t path[path_capacity];  // the name looked up last, in the directory it was looked for in
  char sentence[diagnosis_sentence_capacity];
  std::size_t sentence_length;
  HMODULE mapped[max_known_dlls + 1];  // the files of the application it mapped for reading
  std::size_t mapped_count;
};

// Finds out why `module_path` (a DLL or a program, a full path of fewer than path_capacity
// units) could not be loaded, its load having failed with `error` (GetLastError's code; for a
// process that ended before it ran, RtlNtStatusToDosError of its status:
// STATUS_DLL_NOT_FOUND gives ERROR_MOD_NOT_FOUND, STATUS_ENTRYPOINT_NOT_FOUND
// ERROR_PROC_NOT_FOUND). `application_directory` is searched after the module's own directory.
// With ERROR_PROC_NOT_FOUND it looks for a function that a DLL does not export; with any other
// error for a DLL that is neither in the application nor in the system, or that is in the
// application but cannot be loaded (not a 64-bit Windows image, unreadable). Both paths must
// outlive `diagnosis`'s use.
void diagnose_load_failure(const wchar_t* module_path, const wchar_t* application_directory, std::uint32_t error,
                           load_diagnosis& diagnosis);

// Unmaps the application's files that the diagnosis mapped (its pieces stay as they are), so
// that they can be removed: a clean-up after a program that never ran needs that on Windows.
void release_diagnosis_files(load_diagnosis& diagnosis);

// Ends the run with status 2: `message` (such as "Error, load DLL."), the sentence of
// `diagnosis` (diagnose_load_failure's; none when it could not tell), then its system error as
// fatal_pieces_system_error gives it (diag/diag.h).
[[noreturn]] void report_load_diagnosis(const char* message, load_diagnosis& diagnosis);

// Reports a module that cannot be loaded (diagnose_load_failure, then report_load_diagnosis).
[[noreturn]] void fatal_load_failure(const char* message, const wchar_t* module_path,
                                     const wchar_t* application_directory, std::uint32_t error);
