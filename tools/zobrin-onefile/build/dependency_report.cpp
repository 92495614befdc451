/*
 * Works out, for an application's entries, which modules its loader would load and where each of
 * their imported DLLs resolves, then renders that as problem lines or as the `deps` listing.
 * dependency_report walks outward from the main module (entry 0), using a Resolver to place each
 * import in the application, in Windows or nowhere, and queues each application entry it reaches
 * through a normal import. The two other overloads only supply names and contents: one maps the
 * collected files from disk, the other keeps contents from attached data as a Collector visits it.
 */
#include "build/dependency_report.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/onefile_error.h"
#include "base/unicode.h"
#include "build/windows_dlls.h"
#include "files/attached_data_file.h"
#include "image/pe_imports.h"
#include "platform/mapped_file.h"

namespace onefile {
namespace {

// A name as the loader compares names: without case.
std::u16string folded(std::u16string_view name) {
  // Each code unit is folded on its own with fold_case, so a name and its folded form always have
  // the same length.
  std::u16string result(name);
  std::transform(result.begin(), result.end(), result.begin(), fold_case);
  return result;
}

// Where the DLLs of one application resolve: its entries by folded name, searched in the main
// module's directory first, then at the application's top.
class Resolver {
 public:
  explicit Resolver(const std::vector<std::u16string>& names) : names_(names) {
    // emplace keeps the first index when two names fold alike, so the earlier entry wins every
    // lookup.
    for (std::size_t i = 0; i < names.size(); ++i) entries_.emplace(folded(names[i]), i);
    // names.front() is the main module, so the list must not be empty; dependency_report returns
    // before building a Resolver for an empty application.
    const std::size_t separator = names.front().rfind(u'\\');
    // Example: "bin\app.exe" gives "bin\", separator included; a main module at the top gives an
    // empty directory, and then both candidates in resolve are the bare name.
    main_directory_ = separator == std::u16string::npos ? u"" : names.front().substr(0, separator + 1);
  }

  // `dll` resolved; `entry` is set to the entry that provides it when it is in the application.
  ResolvedImport resolve(const std::string& dll, std::size_t& entry) const {
    // Import names are bytes; invalid UTF-8 is replaced rather than refused, so such a name simply
    // matches no entry.
    const std::u16string name = utf8_to_utf16_replacing(dll);
    // The main module's directory is tried before the application's top, as the loader searches.
    for (const std::u16string& candidate : {main_directory_ + name, name}) {
      const auto found = entries_.find(folded(candidate));
      if (found != entries_.end()) {
        entry = found->second;
        return {dll, ImportPlace::application, utf16_to_utf8_replacing(names_[entry]), {}};
      }
    }
    // names_.size() marks "no entry"; the caller queues only indices below it.
    entry = names_.size();
    // The Windows list is consulted only after the application, so an application's own copy of a
    // Windows DLL is reported as the application's.
    if (is_windows_dll(dll)) return {dll, ImportPlace::windows, {}, {}};
    return {dll, ImportPlace::missing, {}, std::string(run_time_hint(dll))};
  }

 private:
  // Held by reference: a Resolver must not outlive the names vector it was built from.
  const std::vector<std::u16string>& names_;
  std::map<std::u16string, std::size_t> entries_;
  std::u16string main_directory_;
};

std::string quoted(const std::string& name) { return "'" + bytes_for_display(name) + "'"; }

std::string place_text(const ResolvedImport& import) {
  switch (import.place) {
    case ImportPlace::application: return "application: " + bytes_for_display(import.file);
    case ImportPlace::windows: return "Windows";
    case ImportPlace::missing: break;
  }
  // The missing case leaves the switch and lands here, with the run time's clause when one is
  // known.
  return import.run_time.empty() ? "MISSING" : "MISSING: " + std::string(import.run_time);
}

}  // namespace

DependencyReport dependency_report(const ApplicationFiles& files) {
  DependencyReport report;
  if (files.names.empty()) return report;
  const Resolver resolver(files.names);
  // modules is both the work queue and the report's order; listed holds every index ever queued,
  // so a DLL imported by several modules is reported once. Example: main.exe imports a.dll and
  // kernel32.dll, a.dll imports b.dll: the report lists main.exe, a.dll, b.dll.
  std::vector<std::size_t> modules = {0};
  std::set<std::size_t> listed = {0};
  for (std::size_t next = 0; next < modules.size(); ++next) {
    const std::size_t index = modules[next];
    // Added before reading, so an unreadable module still appears, carrying only its fault.
    ModuleDependencies& module = report.emplace_back();
    module.module = utf16_to_utf8_replacing(files.names[index]);
    PeImports imports;
    try {
      imports = read_pe_imports(files.content(index));
    } catch (const OnefileError& error) {
      module.fault = error.what();
      // With no imports read, nothing this module needs gets queued.
      continue;
    }
    std::size_t entry = 0;
    for (const std::string& dll : imports.modules) {
      module.imports.push_back(resolver.resolve(dll, entry));
      if (entry < files.names.size() && listed.insert(entry).second) modules.push_back(entry);
    }
    // Delay-loaded DLLs are resolved for the listing but never queued; the entry they set is not
    // used.
    for (const std::string& dll : imports.delay_loaded) module.delay_loaded.push_back(resolver.resolve(dll, entry));
  }
  return report;
}

DependencyReport dependency_report(const std::vector<SourceEntry>& entries) {
  ApplicationFiles files;
  for (const SourceEntry& entry : entries) files.names.push_back(entry.name);
  // Captures entries by reference and maps the file on each call, copying the bytes out so the
  // mapping closes before returning.
  files.content = [&entries](std::size_t index) {
    const platform::MappedFile file(entries[index].source_path);
    return std::vector<unsigned char>(file.data(), file.data() + file.size());
  };
  return dependency_report(files);
}

DependencyReport attached_data_dependency_report(const std::string& file) {
  // Keeps the content of the entries that could resolve an import (those at the top and in the
  // main module's directory) when they begin like an image; any other entry reads as empty,
  // which read_pe_imports refuses as it would refuse the entry itself.
  class Collector : public EntryVisitor {
   public:
    void begin_entry(const EntryInfo& entry) override {
      if (files.names.empty()) {
        const std::size_t separator = entry.name.rfind(u'\\');
        main_directory_ = separator == std::u16string::npos ? u"" : entry.name.substr(0, separator + 1);
      }
      files.names.push_back(entry.name);
      contents.emplace_back();
      const std::size_t separator = entry.name.rfind(u'\\');
      keep_ = separator == std::u16string::npos || entry.name.substr(0, separator + 1) == main_directory_;
    }
    void content(const unsigned char* data, std::size_t size) override {
      if (keep_) contents.back().insert(contents.back().end(), data, data + size);
    }
    void end_entry() override {
      const std::vector<unsigned char>& kept = contents.back();
      if (kept.size() < 2 || kept[0] != 'M' || kept[1] != 'Z') contents.back().clear();
    }

    ApplicationFiles files;
    std::vector<std::vector<unsigned char>> contents;

   private:
    std::u16string main_directory_;
    bool keep_ = false;
  };
  Collector collector;
  read_attached_data(file, collector);
  // Each call returns a copy; collector lives until dependency_report below has returned.
  collector.files.content = [&collector](std::size_t index) { return collector.contents[index]; };
  return dependency_report(collector.files);
}

std::vector<std::string> dependency_problems(const DependencyReport& report) {
  std::vector<std::string> problems;
  for (const ModuleDependencies& module : report) {
    // A module's fault line comes before its missing imports; delay-loaded imports never produce a
    // problem.
    if (!module.fault.empty()) problems.push_back(quoted(module.module) + " cannot be read for its imports: " + module.fault);
    for (const ResolvedImport& import : module.imports) {
      if (import.place != ImportPlace::missing) continue;
      problems.push_back(quoted(module.module) + " needs " + quoted(import.name) +
                         (import.run_time.empty() ? ", which is neither in the application nor in Windows"
                                                  : ", " + import.run_time));
    }
  }
  return problems;
}

std::string dependency_listing(const DependencyReport& report) {
  // The widest displayed import name across both lists, so the place column lines up for every
  // module.
  std::size_t width = 0;
  for (const ModuleDependencies& module : report)
    for (const auto* imports : {&module.imports, &module.delay_loaded})
      for (const ResolvedImport& import : *imports) width = std::max(width, bytes_for_display(import.name).size());
  const auto line = [width](const std::string& indent, const ResolvedImport& import) {
    const std::string name = bytes_for_display(import.name);
    // Example: with width 12, "a.dll" (5) gets 9 spaces and the widest name gets 2.
    return indent + name + std::string(width - name.size() + 2, ' ') + place_text(import) + "\n";
  };
  std::string listing;
  for (const ModuleDependencies& module : report) {
    listing += bytes_for_display(module.module) + "\n";
    if (!module.fault.empty()) listing += "  cannot be read for its imports: " + module.fault + "\n";
    for (const ResolvedImport& import : module.imports) listing += line("  ", import);
    // The heading appears only when there is something under it.
    if (!module.delay_loaded.empty()) listing += "  delay-loaded:\n";
    for (const ResolvedImport& import : module.delay_loaded) listing += line("    ", import);
  }
  return listing;
}

}  // namespace onefile
