// What `build --cache` adds to a launcher: the content id, the cache's path spec and the manifest
// (read back with the launcher's own reader). The cache parent's spec rules are in
// build_settings_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build/cache_configuration.h"
#include "onefile_format.h"
#include "cache_manifest.h"

namespace onefile {
namespace {

using namespace onefile_format;

// Views the string's own bytes without copying, so the string must outlive the view; every call
// here passes a temporary that lives to the end of the full expression.
ByteView view_of(const std::string& text) { return {reinterpret_cast<const unsigned char*>(text.data()), text.size()}; }

TEST(CacheConfiguration, TheContentIdIsTheAttachedDatasFnv1aHashInHex) {
  // FNV-1a 64-bit reference values.
  EXPECT_EQ(content_id(view_of("")), "cbf29ce484222325");
  EXPECT_EQ(content_id(view_of("a")), "af63dc4c8601ec8c");
  EXPECT_EQ(content_id(view_of("foobar")), "85944171f73967e8");
  // The two inputs differ only in their last byte, and their ids must still differ.
  EXPECT_NE(content_id(view_of("KAY\x01")), content_id(view_of("KAY\x02")));
}

TEST(CacheConfiguration, TheContentIdBecomesTheSpecsLastLevel) {
  // The id is appended as one more backslash-separated level below the parent spec.
  EXPECT_EQ(cache_path_spec(default_cache_parent_spec, "0123456789abcdef"),
            "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}\\0123456789abcdef");
  // Trailing separators of either kind are dropped before the id is added, so "apps\\\\/" ends in
  // a single backslash before the id.
  EXPECT_EQ(cache_path_spec("{TEMP}\\apps\\\\/", "0123456789abcdef"), "{TEMP}\\apps\\0123456789abcdef");
  // A parent that already ends in a backslash, as the root "C:\\" does, gets no second one.
  EXPECT_EQ(cache_path_spec("C:\\", "0123456789abcdef"), "C:\\0123456789abcdef");
}

TEST(CacheConfiguration, TheManifestReadsBackWithTheLaunchersReader) {
  // The entries cover a size above 32 bits, a name below a directory with non-ASCII letters, a
  // name that needs a surrogate pair, and a name of exactly max_name_units units.
  const std::vector<SourceEntry> entries = {{u"main.dll", "", 27000000},
                                            {u"data\\\u00e9t\u00e9.txt", "", 0},
                                            {u"\U0001F600", "", 1},
                                            {std::u16string(onefile_format::max_name_units, u'n'), "", 0xFFFFFFFFFFull}};
  const std::vector<unsigned char> bytes = encode_manifest(entries);
  // Counting walks the whole encoding and yields the number of entries, or -1 for a malformed one,
  // as the next test shows.
  EXPECT_EQ(count_manifest_entries(bytes.data(), bytes.size()), 4);
  manifest_cursor cursor{bytes.data(), bytes.size()};
  manifest_entry entry;
  for (const SourceEntry& expected : entries) {
    ASSERT_EQ(next_manifest_entry(cursor, entry), manifest_step::entry);
    std::u16string name;
    for (std::size_t i = 0; i < entry.name_units; ++i)
      name.push_back(static_cast<char16_t>(entry.name[2 * i] | entry.name[2 * i + 1] << 8));
    EXPECT_EQ(name, expected.name);
    EXPECT_EQ(entry.size, expected.size);
  }
  // After the last entry the cursor reports the end instead of another entry.
  EXPECT_EQ(next_manifest_entry(cursor, entry), manifest_step::end);
}

TEST(CacheConfiguration, AMalformedManifestIsRefusedByTheReader) {
  // One well-formed entry is the base that the truncated and extended cases below cut from or add
  // to.
  const std::vector<unsigned char> one = encode_manifest({{u"a", "", 5}});
  // One unit past max_name_units, written by the encoder all the same, so that the reader's own
  // length check is what refuses it.
  std::vector<unsigned char> too_long = encode_manifest({{std::u16string(onefile_format::max_name_units + 1, u'n'), "", 0}});
  const struct {
    const char* what;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"nothing at all", {}},
      {"an empty name", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"a name without its end", {'a', 0, 'b', 0}},
      {"a size cut short", std::vector<unsigned char>(one.begin(), one.end() - 1)},
      {"an odd byte after an entry", [&] { auto b = one; b.push_back('x'); return b; }()},
      {"a name over the longest", too_long},
  };
  // Every case must count as -1, never as a partial count of the entries read before the damage.
  for (const auto& c : cases) EXPECT_EQ(count_manifest_entries(c.bytes.data(), c.bytes.size()), -1) << c.what;
}

// The default layout keeps house among the product's version directories; any other parent, or
// an empty company or product text, only in the cache's parent.
TEST(CacheConfiguration, TheHousekeepingScopeIsTheProductsVersionsOnlyInTheDefaultLayout) {
  const struct {
    const char* parent;
    const char* company;
    const char* product;
    housekeeping_scope scope;
  } cases[] = {
      {default_cache_parent_spec, "Me", "App", housekeeping_scope::product_versions},
      {"{TEMP}\\{COMPANY}\\{PRODUCT}\\{VERSION}\\", "Me", "App", housekeeping_scope::product_versions},
      {"C:\\apps/{PRODUCT}//{version}", "Me", "App", housekeeping_scope::product_versions},
      {default_cache_parent_spec, "", "App", housekeeping_scope::cache_parent},
      {default_cache_parent_spec, "Me", "", housekeeping_scope::cache_parent},
      // {VERSION} alone below a shared folder: its siblings are not the product's.
      {"{TEMP}\\{VERSION}", "Me", "App", housekeeping_scope::cache_parent},
      {"{PRODUCT}\\{VERSION}", "Me", "App", housekeeping_scope::cache_parent},
      {"{COMPANY}{PRODUCT}\\{VERSION}", "Me", "App", housekeeping_scope::cache_parent},
      {"{TEMP}\\{PRODUCT}x\\{VERSION}", "Me", "App", housekeeping_scope::cache_parent},
      {"{TEMP}\\{PRODUCT}\\{VERSION}\\cache", "Me", "App", housekeeping_scope::cache_parent},
  };
  // The parent is streamed on failure because it is what tells most of the cases apart.
  for (const auto& c : cases) EXPECT_EQ(housekeeping_scope_of(c.parent, c.company, c.product), c.scope) << c.parent;
}

}  // namespace
}  // namespace onefile
