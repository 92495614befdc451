/*
 * Classifies imported DLL names without regard to case. is_windows_dll says whether Windows
 * supplies a name, either by an API-set prefix or by binary search in the windows_dll_names table.
 * run_time_hint returns the advice to show for a compiler run time that Windows does not ship.
 * Both functions lower the name first, so every table entry has to be lower case.
 */
#include "build/windows_dlls.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace onefile {
namespace {

// The prefixes of API-set names: contracts that the system maps to whichever of its DLLs
// implements them on that version.
constexpr std::string_view api_set_prefixes[] = {"api-ms-win-", "ext-ms-win-"};

constexpr std::string_view visual_cpp_hint =
    "the Visual C++ run time, which Windows does not ship: put its DLLs into the application (or "
    "have the Visual C++ Redistributable installed)";
constexpr std::string_view mingw_hint =
    "the MinGW-w64 (GCC) run time, which Windows does not ship: put it into the application, or link "
    "the program statically (-static)";

// The run times' DLLs by the start of their names (lower case). Windows' own msvcrt.dll,
// msvcp60.dll, msvcp_win.dll, ucrtbase.dll and atl.dll begin otherwise.
struct RunTime {
  std::string_view name_start;
  std::string_view hint;
};
// Prefixes are tried in order and the first match wins, e.g. "MSVCP140.dll" lowers to
// "msvcp140.dll" and matches "msvcp1". Digits after "msvcp", "msvcr" and "atl" keep Windows' own
// msvcp60.dll, msvcrt.dll and atl.dll out.
constexpr RunTime run_times[] = {
    {"vcruntime", visual_cpp_hint}, {"msvcp1", visual_cpp_hint},   {"msvcp7", visual_cpp_hint},
    {"msvcp8", visual_cpp_hint},    {"msvcp9", visual_cpp_hint},   {"msvcr1", visual_cpp_hint},
    {"msvcr7", visual_cpp_hint},    {"msvcr8", visual_cpp_hint},   {"msvcr9", visual_cpp_hint},
    {"concrt", visual_cpp_hint},    {"vccorlib", visual_cpp_hint}, {"vcomp", visual_cpp_hint},
    {"mfc", visual_cpp_hint},       {"atl1", visual_cpp_hint},     {"atl8", visual_cpp_hint},
    {"atl9", visual_cpp_hint},      {"ucrtbased", visual_cpp_hint}, {"libstdc++-", mingw_hint},
    {"libgcc_s_", mingw_hint},      {"libwinpthread-", mingw_hint}, {"libgomp-", mingw_hint},
    {"libatomic-", mingw_hint},     {"libquadmath-", mingw_hint},  {"libssp-", mingw_hint},
    {"libgfortran-", mingw_hint},
};

std::string lower_case(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

// substr clips at the text's end, so a name shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

}  // namespace

bool is_windows_dll(std::string_view name) {
  const std::string lower = lower_case(name);
  for (const std::string_view prefix : api_set_prefixes)
    if (starts_with(lower, prefix)) return true;
  // The binary search needs windows_dll_names sorted by strcmp and held in lower case, to match
  // the lowered name.
  return std::binary_search(windows_dll_names, windows_dll_names + windows_dll_count, lower.c_str(),
                            [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
}

std::string_view run_time_hint(std::string_view name) {
  const std::string lower = lower_case(name);
  for (const RunTime& run_time : run_times)
    if (starts_with(lower, run_time.name_start)) return run_time.hint;
  // Any other name gives an empty view.
  return {};
}

}  // namespace onefile
