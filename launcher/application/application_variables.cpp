/*
 * Publishes the launcher's directory and argument 0 as environment variables for the application.
 */
#include "application/application_variables.h"

#include "process/environment.h"
#include "process/own_path.h"
#include "text/wide_text.h"

void export_application_variables(const wchar_t* argv0) {
  static wchar_t launcher_directory[own_path_capacity];
  copy_text(launcher_directory, own_path_capacity, get_own_path(false));
  const std::ptrdiff_t separator = find_last(launcher_directory, L'\\');
  // Cuts at the last backslash: C:\tool\run.exe gives C:\tool, and no backslash keeps the whole
  // path.
  if (separator >= 0) launcher_directory[separator] = L'\0';
  set_environment("ZOBRIN_ONEFILE_DIRECTORY", launcher_directory);
  set_environment("ZOBRIN_ORIGINAL_ARGV0", argv0);
}
