// Which role a starting instance plays, and the environment the two roles share.
//
// The parent (started by the user) unpacks, starts its own executable again and waits; the
// child (started by the parent) runs the main module. They coordinate through environment
// variables alone:
//   ZOBRIN_ONEFILE_PARENT     the parent's process id; names the parent for the child
//   ZOBRIN_ONEFILE_TIME_US    \ the generated parts of the target directory's name,
//   ZOBRIN_ONEFILE_RANDOM     / so that the child computes the same directory
//   ZOBRIN_ONEFILE_START      the {TIME} value; cleared by a parent
//   ZOBRIN_ONEFILE_DIRECTORY  the launcher executable's directory, for the application
//   ZOBRIN_ORIGINAL_ARGV0     argument 0 as the user typed it, for the application
#pragma once

#include <cstddef>

enum class instance_role { parent, child };

// Capacity of the buffer for the executable path of the process named as parent.
constexpr std::size_t parent_image_path_capacity = 2048;

// Child role when ZOBRIN_ONEFILE_PARENT holds only decimal digits naming a live process whose
// canonical executable path equals this launcher's; parent role otherwise, silently.
instance_role determine_role();

// Parent role, before the target directory is expanded: deletes ZOBRIN_ONEFILE_START,
// ZOBRIN_ONEFILE_TIME_US and ZOBRIN_ONEFILE_RANDOM so that fresh values are drawn, and sets
// ZOBRIN_ONEFILE_PARENT to this process's id.
void prepare_parent_environment();

// Parent role, just before the launch: sets ZOBRIN_ONEFILE_DIRECTORY to the directory of the
// launcher's plain own path (the drive alone for a launcher in a drive's root) and
// ZOBRIN_ORIGINAL_ARGV0 to `argv0`.
void export_child_environment(const wchar_t* argv0);
