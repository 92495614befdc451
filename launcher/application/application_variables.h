// What the application sees of its launcher in its environment.
//   ZOBRIN_ONEFILE_DIRECTORY  the launcher executable's directory
//   ZOBRIN_ORIGINAL_ARGV0     argument 0 as the user typed it
#pragma once

// Sets ZOBRIN_ONEFILE_DIRECTORY to the directory of the launcher's plain own path (the drive
// alone for a launcher in a drive's root) and ZOBRIN_ORIGINAL_ARGV0 to `argv0`. The parent sets
// them for its child, a cached launcher before it runs the application in its own process.
void export_application_variables(const wchar_t* argv0);
