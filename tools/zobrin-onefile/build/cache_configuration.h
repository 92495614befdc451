// What `build --cache` adds to a launcher's configuration: the content id that names the cache
// directory and the manifest of every entry's name and size (layout in common/onefile_format.h).
#pragma once

#include <string>
#include <vector>

#include "base/byte_view.h"
#include "files/app_collector.h"
#include "onefile_format.h"

namespace onefile {

// The parent of the cache directory when --path-spec is not given: one directory per version
// of a product below the user's local application data.
inline const char default_cache_parent_spec[] = "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}";

// The content id of `attached_data`: its 64-bit FNV-1a hash as onefile_format::content_id_length
// lower-case hex digits. The same bytes always give the same id, and builds are reproducible,
// so the same inputs give the same cache; different attached data gets a different id but for
// a chance of 2^-64 per pair (not a defence against someone crafting a collision).
std::string content_id(ByteView attached_data);

// The path spec a cached launcher carries: `parent_spec`, a backslash and the content id as its
// last level (trailing separators of the parent dropped first).
std::string cache_path_spec(const std::string& parent_spec, const std::string& id);

// The manifest's bytes for `entries` in their order: each entry's header (entry_header.h).
std::vector<unsigned char> encode_manifest(const std::vector<SourceEntry>& entries);

// Where a cached launcher with the cache parent `parent_spec` keeps house: among the product's
// version directories when the parent's last two levels are exactly {PRODUCT} and {VERSION}
// and neither the company nor the product text is empty (the default layout,
// {CACHE_DIR}\{COMPANY}\{PRODUCT}\{VERSION}); in the cache's parent alone otherwise, since the
// grandparent of a parent of one's own choosing may be a folder that others share.
onefile_format::housekeeping_scope housekeeping_scope_of(const std::string& parent_spec, const std::string& company,
                                                         const std::string& product);

}  // namespace onefile
