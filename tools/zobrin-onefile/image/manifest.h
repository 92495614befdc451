// Application manifests (the image's resource of type 24, id 1): checked when a user brings
// one, and the template's edited for the execution level and DPI awareness that a build
// chooses. Pure functions over bytes. The structure is parsed with expat (namespace-aware);
// only where an attribute lies inside a start tag that expat accepted is found by hand, since
// expat gives no positions of attributes.
#pragma once

#include <string>
#include <vector>

#include "base/byte_view.h"

namespace onefile {

// The manifest's namespace, of which the root must be an `assembly` element.
inline constexpr char manifest_namespace[] = "urn:schemas-microsoft-com:asm.v1";

// How the process tells Windows about its DPI awareness: as the template leaves it (unaware,
// by saying nothing), or explicitly unaware, system aware, or per monitor (PerMonitorV2 where
// Windows has it, else per monitor).
enum class DpiAwareness { unchanged, unaware, system, per_monitor };

// The rights a process asks Windows for (requestedExecutionLevel's level): the starting user's
// own, the highest that user can have, or the administrator's.
enum class ExecutionLevel { as_invoker, highest_available, require_administrator };

// The level's name as a manifest writes it ("asInvoker", "highestAvailable",
// "requireAdministrator").
const char* execution_level_name(ExecutionLevel level);

struct ManifestChoices {
  ExecutionLevel level = ExecutionLevel::as_invoker;  // as_invoker: the template's level as it is
  DpiAwareness dpi = DpiAwareness::unchanged;

  bool any() const { return level != ExecutionLevel::as_invoker || dpi != DpiAwareness::unchanged; }
};

// Throws OnefileError ("<what> is not an application manifest: <why>", one line) unless
// `manifest` is well-formed XML whose root is an `assembly` element of manifest_namespace.
void check_manifest(ByteView manifest, const std::string& what);

// The level that `manifest`'s first requestedExecutionLevel element asks for: as_invoker when
// there is none, when it names another level, or when `manifest` is no manifest (check_manifest
// would refuse it).
ExecutionLevel requested_execution_level(ByteView manifest);

// `manifest` (a template's, checked as check_manifest checks) with `choices` made, every other
// byte as it was: a level other than as_invoker sets the level attribute of its
// requestedExecutionLevel element; a DPI choice adds dpiAware (2005 windows settings) and dpiAwareness (2016) elements,
// indented as the line of the windowsSettings element's end tag, before that tag. Throws
// OnefileError when the manifest lacks the element to change, or already names its DPI
// awareness.
std::vector<unsigned char> apply_manifest_choices(ByteView manifest, const ManifestChoices& choices);

}  // namespace onefile
