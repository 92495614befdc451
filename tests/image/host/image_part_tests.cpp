// The image writer's parts, natively: the version and icon resources against what the resource
// compiler makes of the same inputs (golden.rc), resource sections read back, the payload
// section as the launcher's own parser reads it, and the image checksum.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/onefile_error.h"
#include "image/icon_resources.h"
#include "image/pe_image.h"
#include "image/resource_section.h"
#include "image/version_resource.h"
#include "image_test_support.h"

namespace onefile::test {
namespace {

using tag = onefile_format::configuration_tag;

// The texts of golden.rc's VERSIONINFO resources 1 to 3, in that order.
const VersionInformation version_cases[] = {
    {{4, 3, 2, 1}, u"Zobrin Test Works", u"Image Probe", u"Launcher image under test", u"4.3.2.1", u"image_probe"},
    // Quotes, a backslash and Latin-1; texts of one unit and none; odd lengths everywhere, the
    // last string of the table among them.
    {{0, 0, 0, 0}, u"Z\u00f6brin \"quoted\" \\ back", u"P", u"", u"0.0.0.0", u"ab"},
    {{65535, 65535, 65535, 65535},
     u"\u65e5\u672c\u8a9e\u306e\u4f1a\u793e",
     u"Two  spaces, a tab\tand more",
     u"Description of odd length",
     u"65535.65535.65535.65535",
     u"name.with.dots"},
};

std::vector<Resource> golden_resources() { return read_res_file(read_bytes(ZOBRIN_GOLDEN_RES)); }

TEST(VersionResource, EqualsTheResourceCompilersForTheSameTexts) {
  const std::vector<Resource> golden = golden_resources();
  for (std::uint16_t id = 1; id <= std::size(version_cases); ++id) {
    SCOPED_TRACE(id);
    const Resource* expected = find_resource(golden, resource_type::version, id);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(version_resource(version_cases[id - 1]), expected->data);
  }
}

TEST(VersionResource, TextsTooLongForItsLengthFieldsAreRefused) {
  VersionInformation information = version_cases[0];
  information.description = std::u16string(20000, u'd');
  EXPECT_NO_THROW(version_resource(information));
  information.description = std::u16string(40000, u'd');
  EXPECT_THROW(version_resource(information), OnefileError);
}

TEST(IconResources, EqualTheResourceCompilersForTheLaunchersIcon) {
  const std::vector<Resource> golden = golden_resources();
  const std::vector<Resource> icons = icon_resources(read_bytes(ZOBRIN_DEFAULT_ICON));
  std::size_t compared = 0;
  for (const Resource& expected : golden) {
    if (expected.type != resource_type::icon && expected.type != resource_type::group_icon) continue;
    SCOPED_TRACE(std::to_string(expected.type) + "/" + std::to_string(expected.id));
    const Resource* made = find_resource(icons, expected.type, expected.id);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->language, neutral_language);
    EXPECT_EQ(made->data, expected.data);
    ++compared;
  }
  EXPECT_EQ(compared, 8u) << "one group and seven images";
  EXPECT_EQ(icons.size(), compared);
}

TEST(IconResources, FilesThatAreNoIconsAreRefused) {
  const Bytes icon = read_bytes(ZOBRIN_DEFAULT_ICON);
  Bytes wrong_kind = icon;
  wrong_kind[2] = 2;  // a cursor file
  Bytes no_images = icon;
  no_images[4] = no_images[5] = 0;
  Bytes image_outside = icon;
  image_outside[6 + 12 + 3] = 0x7F;  // the first image's offset, far past the end
  const Bytes cut = Bytes(icon.begin(), icon.begin() + 20);
  for (const Bytes& bad : {Bytes{}, wrong_kind, no_images, image_outside, cut})
    EXPECT_THROW(icon_resources(bad), OnefileError);
}

TEST(ResourceSection, ReadsBackWhatItWroteSortedForTheLoader) {
  const std::vector<Resource> resources = {
      {resource_type::version, 1, neutral_language, {1, 2, 3}},
      {resource_type::icon, 2, neutral_language, {4}},
      {resource_type::icon, 1, neutral_language, {}},
      {resource_type::manifest, 1, 0x409, Bytes(1000, 'm')},
      {resource_type::manifest, 1, neutral_language, {5, 6, 7, 8, 9}},
  };
  constexpr std::uint32_t rva = 0x9A000;
  const Bytes section = write_resource_section(resources, rva);
  std::vector<Resource> read = read_resource_section(section, rva);
  ASSERT_EQ(read.size(), resources.size());
  // Directory order: types, ids and languages ascending, as the loader's binary search needs.
  const std::vector<std::tuple<int, int, int>> order = {
      {3, 1, 0}, {3, 2, 0}, {16, 1, 0}, {24, 1, 0}, {24, 1, 0x409}};
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(std::make_tuple(int{read[i].type}, int{read[i].id}, int{read[i].language}), order[i]) << i;
    const auto original = std::find_if(resources.begin(), resources.end(), [&](const Resource& r) {
      return r.type == read[i].type && r.id == read[i].id && r.language == read[i].language;
    });
    EXPECT_EQ(read[i].data, original->data) << i;
  }
  EXPECT_EQ(write_resource_section(resources, rva), section) << "the same resources, the same bytes";
  EXPECT_THROW(write_resource_section({resources[0], resources[0]}, rva), OnefileError);
}

TEST(ResourceSection, DamagedSectionsAreRefused) {
  constexpr std::uint32_t rva = 0x1000;
  const Bytes good = write_resource_section({{resource_type::manifest, 1, neutral_language, {1, 2}}}, rva);
  Bytes data_outside = good;
  data_outside[72 + 3] = 0x7F;  // the data entry (after three directories of one entry each): its RVA
  Bytes cut = Bytes(good.begin(), good.begin() + 20);
  Bytes too_deep = good;
  too_deep[16 + 8 + 16 + 8 + 16 + 4 + 3] |= 0x80;  // the language entry claims a sub-directory
  for (const Bytes& bad : {data_outside, cut, too_deep}) EXPECT_THROW(read_resource_section(bad, rva), OnefileError);
  EXPECT_THROW(read_resource_section(good, rva + 0x10000), OnefileError) << "data below the section";
}

TEST(PeChecksum, FoldsCarriesSkipsItsOwnFieldAndAddsTheLength) {
  // Words 0xFFFF and 0x0002 sum to 0x10001, folded to 0x0002; the odd last byte counts as a word
  // of its own; the field at offset 4 (0xAAAA 0xAAAA here) counts as zero.
  const Bytes bytes = {0xFF, 0xFF, 0x02, 0x00, 0xAA, 0xAA, 0xAA, 0xAA, 0x05};
  EXPECT_EQ(pe_checksum(bytes, 4), 0x0002u + 0x0005u + 9u);
}

}  // namespace
}  // namespace onefile::test
