// Which role a starting instance plays, and the environment the two roles share.
//
// The parent (started by the user) unpacks, starts its own executable again and waits; the
// child (started by the parent) runs the main module. They coordinate through environment
// variables alone:
//   ZOBRIN_ONEFILE_PARENT     the parent's process id; names the parent for the child
//   ZOBRIN_ONEFILE_CHILD      the same id, set only in the environment a parent hands to its
//                             own child: marks that child, which takes it out again at once
//   ZOBRIN_ONEFILE_TIME_US    \ the generated parts of the target directory's name,
//   ZOBRIN_ONEFILE_RANDOM     / so that the child computes the same directory
//   ZOBRIN_ONEFILE_START      the {TIME} value; cleared by a parent
//   ZOBRIN_ONEFILE_SPLASH_EVENT  the name of the event that closes a splash (splash/splash.h);
//                             cleared by a parent and a cached start, set by a splash
// and the application's own variables (application/application_variables.h).
#pragma once

#include <cstddef>

enum class instance_role { parent, child };

// Capacity of the buffer for the executable path of the process named as parent.
constexpr std::size_t parent_image_path_capacity = 2048;

// First deletes ZOBRIN_ONEFILE_CHILD from the environment, so that neither the application
// nor anything it starts sees it. Then: child role when ZOBRIN_ONEFILE_PARENT holds only
// decimal digits and either ZOBRIN_ONEFILE_CHILD held the same text (a parent marked this
// process as its child: the marker is proof enough, whatever the role check below would say) or
// the process it names is alive and its canonical executable path equals this launcher's (a
// second instance started by the application). Parent role otherwise, silently; a truncated
// executable path of the named process counts as a different one.
//
// So a child that its parent started can never take the parent role and unpack and start
// yet another generation, even when the system refuses to open its parent or cuts the parent's
// path; and a different launcher that the application starts is still a fresh parent.
instance_role determine_role();

// Parent role, before the target directory is expanded: deletes ZOBRIN_ONEFILE_START,
// ZOBRIN_ONEFILE_TIME_US and ZOBRIN_ONEFILE_RANDOM so that fresh values are drawn, and
// ZOBRIN_ONEFILE_SPLASH_EVENT, which only this run's own splash may name; and sets
// ZOBRIN_ONEFILE_PARENT to this process's id.
void prepare_parent_environment();

// Parent role, just before the launch: export_application_variables(argv0), and, when the
// child is the launcher's own executable (`launcher_child`), ZOBRIN_ONEFILE_CHILD set to this
// process's id. The parent starts nothing but its child after this, so the marker reaches that
// child alone. A program (the main module an EXE) is no launcher and never gets the marker:
// nothing it starts could tell it from a marker meant for a launcher.
void export_child_environment(const wchar_t* argv0, bool launcher_child);
