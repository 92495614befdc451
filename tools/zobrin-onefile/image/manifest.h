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

struct ManifestChoices {
  bool require_administrator = false;  // requestedExecutionLevel requireAdministrator
  DpiAwareness dpi = DpiAwareness::unchanged;

  bool any() const { return require_administrator || dpi != DpiAwareness::unchanged; }
};

// Throws OnefileError ("<what> is not an application manifest: <why>", one line) unless
// `manifest` is well-formed XML whose root is an `assembly` element of manifest_namespace.
void check_manifest(ByteView manifest, const std::string& what);

// `manifest` (a template's, checked as check_manifest checks) with `choices` made, every other
// byte as it was: require_administrator sets the level attribute of its requestedExecutionLevel
// element; a DPI choice adds dpiAware (2005 windows settings) and dpiAwareness (2016) elements,
// indented as the line of the windowsSettings element's end tag, before that tag. Throws
// OnefileError when the manifest lacks the element to change, or already names its DPI
// awareness.
std::vector<unsigned char> apply_manifest_choices(ByteView manifest, const ManifestChoices& choices);

}  // namespace onefile
