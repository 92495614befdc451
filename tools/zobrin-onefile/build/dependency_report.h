// Which DLLs an application needs and where each is found, as the launcher's loader will look:
// for the main module and every file of the application it needs, each imported DLL resolved
// in the main module's directory, then the application's, then Windows (build/windows_dlls.h),
// or missing. What `zobrin-onefile deps` prints and `build` warns about.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "files/app_collector.h"

namespace onefile {

enum class ImportPlace { application, windows, missing };

struct ResolvedImport {
  std::string name;  // as the import table names it
  ImportPlace place;
  std::string file;       // in the application: the entry that provides it (UTF-8, '\' separated)
  std::string run_time;   // missing and a known run time: run_time_hint's clause
};

struct ModuleDependencies {
  std::string module;  // its entry name (UTF-8, '\' separated)
  std::string fault;   // why its imports cannot be read (not a 64-bit image, damaged), else empty
  std::vector<ResolvedImport> imports;
  std::vector<ResolvedImport> delay_loaded;  // loaded on a first call: listed, never a problem
};

// The main module first, then each file of the application that a listed module imports (not
// only delay-loads), in the order they are first met.
using DependencyReport = std::vector<ModuleDependencies>;

// An application as the report reads it: its entry names ('\' separated), the main module
// first, and the content of the `index`th entry.
struct ApplicationFiles {
  std::vector<std::u16string> names;
  std::function<std::vector<unsigned char>(std::size_t index)> content;
};

DependencyReport dependency_report(const ApplicationFiles& files);

// The report of an application directory as collect_application collects it.
DependencyReport dependency_report(const std::vector<SourceEntry>& entries);

// The report of the application in the attached data of `file` (a built launcher or attached
// data of its own); throws OnefileError when it cannot be read.
DependencyReport attached_data_dependency_report(const std::string& file);

// One line (no line end) for each problem the launcher would meet: an import that is missing
// ("'main.dll' needs 'x.dll', which is neither in the application nor in Windows", or what a
// missing run time is and how to ship it), and a listed module whose imports cannot be read.
std::vector<std::string> dependency_problems(const DependencyReport& report);

// The report as `deps` prints it: each module, then its imports and where each resolves, the
// delay-loaded ones apart.
std::string dependency_listing(const DependencyReport& report);

}  // namespace onefile
