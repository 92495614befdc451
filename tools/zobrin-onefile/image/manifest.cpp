#include "image/manifest.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/onefile_error.h"

namespace onefile {
namespace {

// Separates an element's namespace from its local name in the names expat reports.
constexpr char namespace_separator = '|';

// The elements that apply_manifest_choices looks for, by local name in any namespace (trust
// information is found under asm.v2 and asm.v3).
constexpr std::string_view execution_level_element = "requestedExecutionLevel";
constexpr std::string_view windows_settings_element = "windowsSettings";

// What one parse found: the root's name, where the elements to change lie in the bytes.
struct ManifestScan {
  XML_Parser parser = nullptr;
  int depth = 0;
  std::string root;                        // "namespace|local name", or the local name alone
  long execution_level_start = -1;         // the start tag's offset and length
  int execution_level_length = 0;
  std::string execution_level;             // its level attribute
  long windows_settings_end = -1;          // the end tag's offset, when it has one
  bool names_dpi_awareness = false;
};

std::string_view local_name(std::string_view name) {
  const std::size_t separator = name.find(namespace_separator);
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

void XMLCALL element_started(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& scan = *static_cast<ManifestScan*>(data);
  if (scan.depth++ == 0) scan.root = name;
  const std::string_view local = local_name(name);
  if (local == execution_level_element && scan.execution_level_start < 0) {
    scan.execution_level_start = static_cast<long>(XML_GetCurrentByteIndex(scan.parser));
    scan.execution_level_length = XML_GetCurrentByteCount(scan.parser);
    for (const XML_Char** attribute = attributes; attribute[0] != nullptr; attribute += 2)
      if (std::string_view(attribute[0]) == "level") scan.execution_level = attribute[1];
  }
  if (local == "dpiAware" || local == "dpiAwareness") scan.names_dpi_awareness = true;
}

void XMLCALL element_ended(void* data, const XML_Char* name) {
  auto& scan = *static_cast<ManifestScan*>(data);
  --scan.depth;
  // An element written as one empty tag has no end tag of its own (a length of 0).
  if (local_name(name) == windows_settings_element && scan.windows_settings_end < 0 &&
      XML_GetCurrentByteCount(scan.parser) > 0)
    scan.windows_settings_end = static_cast<long>(XML_GetCurrentByteIndex(scan.parser));
}

// Parses `manifest` whole, refusing (as check_manifest says) what is not a manifest.
ManifestScan scan_manifest(ByteView manifest, const std::string& what) {
  const std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreateNS(nullptr, namespace_separator),
                                                                       XML_ParserFree);
  if (!parser) throw OnefileError("out of memory while reading " + what);
  ManifestScan scan;
  scan.parser = parser.get();
  XML_SetUserData(parser.get(), &scan);
  XML_SetElementHandler(parser.get(), element_started, element_ended);
  const auto* bytes = reinterpret_cast<const char*>(manifest.data);
  if (manifest.size > static_cast<std::size_t>(INT32_MAX) ||
      XML_Parse(parser.get(), bytes, static_cast<int>(manifest.size), XML_TRUE) != XML_STATUS_OK)
    throw OnefileError(what + " is not an application manifest: line " +
                       std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
                       std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1) + ": " +
                       XML_ErrorString(XML_GetErrorCode(parser.get())));
  const std::string expected = std::string(manifest_namespace) + namespace_separator + "assembly";
  if (scan.root != expected) {
    const std::size_t separator = scan.root.find(namespace_separator);
    const std::string shown = separator == std::string::npos
                                  ? "'" + scan.root + "' of no namespace"
                                  : "'" + scan.root.substr(separator + 1) + "' of " + scan.root.substr(0, separator);
    throw OnefileError(what + " is not an application manifest: its root element is " + shown +
                       ", not 'assembly' of " + manifest_namespace);
  }
  scan.parser = nullptr;
  return scan;
}

// Where the value of the attribute `name` lies in the start tag `tag` (well-formed, as expat
// found it): its offset and length inside `tag`; when the tag has no such attribute, `found` is
// false and the offset is the one just after the element's name.
struct AttributeValue {
  std::size_t offset;
  std::size_t length;
  bool found;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

AttributeValue find_attribute(std::string_view tag, std::string_view name) {
  std::size_t at = 1;  // after '<'
  while (at < tag.size() && !is_space(tag[at]) && tag[at] != '/' && tag[at] != '>') ++at;
  const std::size_t after_name = at;
  while (at < tag.size()) {
    while (at < tag.size() && is_space(tag[at])) ++at;
    if (at >= tag.size() || tag[at] == '/' || tag[at] == '>') break;
    const std::size_t name_start = at;
    while (at < tag.size() && tag[at] != '=' && !is_space(tag[at])) ++at;
    const std::string_view attribute = tag.substr(name_start, at - name_start);
    while (at < tag.size() && (is_space(tag[at]) || tag[at] == '=')) ++at;
    const char quote = tag[at++];
    const std::size_t value_start = at;
    while (at < tag.size() && tag[at] != quote) ++at;
    if (attribute == name) return {value_start, at - value_start, true};
    ++at;
  }
  return {after_name, 0, false};
}

// The two elements that say a DPI choice, in the windows settings namespaces that define them.
std::string dpi_elements(DpiAwareness dpi, const std::string& indent, const char* line_end) {
  const char* aware = dpi == DpiAwareness::unaware ? "false" : dpi == DpiAwareness::system ? "true" : "true/pm";
  const char* awareness = dpi == DpiAwareness::unaware  ? "unaware"
                          : dpi == DpiAwareness::system ? "system"
                                                        : "PerMonitorV2, PerMonitor";
  return indent + "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">" + aware +
         "</dpiAware>" + line_end + indent +
         "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">" + awareness +
         "</dpiAwareness>" + line_end;
}

}  // namespace

const char* execution_level_name(ExecutionLevel level) {
  switch (level) {
    case ExecutionLevel::as_invoker:
      break;
    case ExecutionLevel::highest_available:
      return "highestAvailable";
    case ExecutionLevel::require_administrator:
      return "requireAdministrator";
  }
  return "asInvoker";
}

void check_manifest(ByteView manifest, const std::string& what) { scan_manifest(manifest, what); }

ExecutionLevel requested_execution_level(ByteView manifest) {
  try {
    const std::string level = scan_manifest(manifest, "a manifest").execution_level;
    for (const ExecutionLevel asked : {ExecutionLevel::highest_available, ExecutionLevel::require_administrator})
      if (level == execution_level_name(asked)) return asked;
  } catch (const OnefileError&) {
    // No manifest that Windows could read asks for anything.
  }
  return ExecutionLevel::as_invoker;
}

std::vector<unsigned char> apply_manifest_choices(ByteView manifest, const ManifestChoices& choices) {
  const ManifestScan scan = scan_manifest(manifest, "the template's manifest");
  std::string text(reinterpret_cast<const char*>(manifest.data), manifest.size);
  // The later position first, so that the earlier one stays where the scan found it.
  struct Edit {
    std::size_t at;
    std::size_t removed;
    std::string inserted;
  };
  std::vector<Edit> edits;
  if (choices.level != ExecutionLevel::as_invoker) {
    if (scan.execution_level_start < 0)
      throw OnefileError("the template's manifest has no requestedExecutionLevel element to set");
    const auto start = static_cast<std::size_t>(scan.execution_level_start);
    const std::string_view tag(text.data() + start, static_cast<std::size_t>(scan.execution_level_length));
    const AttributeValue level = find_attribute(tag, "level");
    const std::string asked = execution_level_name(choices.level);
    edits.push_back(level.found ? Edit{start + level.offset, level.length, asked}
                                : Edit{start + level.offset, 0, " level=\"" + asked + "\""});
  }
  if (choices.dpi != DpiAwareness::unchanged) {
    if (scan.windows_settings_end < 0)
      throw OnefileError("the template's manifest has no windowsSettings element to add the DPI awareness to");
    if (scan.names_dpi_awareness) throw OnefileError("the template's manifest already names its DPI awareness");
    const auto end_tag = static_cast<std::size_t>(scan.windows_settings_end);
    std::size_t line_start = end_tag;
    while (line_start > 0 && (text[line_start - 1] == ' ' || text[line_start - 1] == '\t')) --line_start;
    if (line_start > 0 && text[line_start - 1] == '\n') {
      const bool crlf = line_start > 1 && text[line_start - 2] == '\r';
      const std::string indent = text.substr(line_start, end_tag - line_start) + "  ";
      edits.push_back({line_start, 0, dpi_elements(choices.dpi, indent, crlf ? "\r\n" : "\n")});
    } else {
      edits.push_back({end_tag, 0, dpi_elements(choices.dpi, "", "")});
    }
  }
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at > b.at; });
  for (const Edit& edit : edits) text.replace(edit.at, edit.removed, edit.inserted);
  return std::vector<unsigned char>(text.begin(), text.end());
}

}  // namespace onefile
