// The launcher images' resources, read back through the Windows resource and version APIs.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image_file.h"
#include "process_runner.h"

namespace {

// Every lookup in resource() uses this language, so a resource stored under any other language is
// reported as missing.
constexpr WORD neutral_language = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);

// The image loaded as a resource file, without running any of its code.
class ImageResources : public ::testing::TestWithParam<probe_image> {
 protected:
  void SetUp() override {
    // Loaded as a data file and image resource, the file is mapped for reading, so the console and
    // the GUI image are treated alike.
    image_ = LoadLibraryExW(probe_image_path(GetParam()).c_str(), nullptr,
                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image_, nullptr) << GetLastError();
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp failed, hence the null check.
    if (image_ != nullptr) FreeLibrary(image_);
  }

  // The bytes of one language-neutral resource; empty when there is none.
  std::string resource(const wchar_t* type, WORD id) const {
    const HRSRC found = FindResourceExW(image_, type, MAKEINTRESOURCEW(id), neutral_language);
    if (found == nullptr) return {};
    // The pointer points into the module's mapping, so the bytes are copied into a string before
    // TearDown frees the module.
    const auto* data = static_cast<const char*>(LockResource(LoadResource(image_, found)));
    return std::string(data, SizeofResource(image_, found));
  }

  HMODULE image_ = nullptr;
};

TEST_P(ImageResources, ManifestAsksForNoElevationLongPathsAndCommonControls6) {
  const std::string manifest = resource(RT_MANIFEST, 1);
  ASSERT_FALSE(manifest.empty());
  const char* required[] = {
      R"(<assemblyIdentity type="win32" name="Mini" version="1.0.0.0"/>)",
      R"(<supportedOS Id="{e2011457-1546-43c5-a5fe-008deee3d3f0}"/>)",  // Vista
      R"(<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>)",  // 7
      R"(<supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>)",  // 8
      R"(<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>)",  // 8.1
      R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",  // 10
      R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)",
      R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
      R"(processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*")",
      R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
  };
  // Each fragment is searched for on its own, so their order in the manifest does not matter, and
  // every missing one is reported.
  for (const char* text : required) EXPECT_NE(manifest.find(text), std::string::npos) << text;
}

// The group directory of an icon resource, as the resource compiler lays it out.
#pragma pack(push, 2)
struct GroupIconEntry {
  // Packing by 2 keeps the entry at 14 bytes (4 bytes, two WORDs to offset 8, DWORD to 12, WORD to
  // 14), where natural alignment would pad it to 16.
  BYTE width, height, colours, reserved;
  WORD planes, bits_per_pixel;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_P(ImageResources, IconGroupHoldsSevenPngImagesFrom16To256Pixels) {
  const std::string group = resource(RT_GROUP_ICON, 1);
  // The group starts with three WORDs: a reserved one, the resource kind and the entry count.
  ASSERT_GE(group.size(), 6u);
  WORD header[3];
  std::memcpy(header, group.data(), sizeof header);
  EXPECT_EQ(header[1], 1) << "resource kind: icon";
  const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
  ASSERT_EQ(header[2], std::size(sizes));
  // With seven entries the group must be exactly 6 + 7 * 14 = 104 bytes.
  ASSERT_EQ(group.size(), 6 + std::size(sizes) * sizeof(GroupIconEntry));
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    SCOPED_TRACE(sizes[i]);
    GroupIconEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
    // Width and height are single bytes, so 256 % 256 = 0 while every smaller size stays
    // unchanged.
    EXPECT_EQ(entry.width, sizes[i] % 256);  // 256 is written as 0
    EXPECT_EQ(entry.height, sizes[i] % 256);
    EXPECT_EQ(entry.bits_per_pixel, 32);
    // Icon ids run from 1 in the order of the sizes.
    EXPECT_EQ(entry.id, i + 1);

    const std::string image = resource(RT_ICON, entry.id);
    // The size recorded in the group must match the RT_ICON resource it names.
    ASSERT_EQ(image.size(), entry.bytes);
    // 26 bytes reach the end of the IHDR colour type: 8 signature, 4 length, 4 chunk type, width
    // at 16, height at 20, bit depth at 24, colour type at 25.
    ASSERT_GE(image.size(), 26u);
    EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // IHDR: big-endian width and height, then 8 bits per channel of RGBA (colour type 6).
    const auto big_endian = [&](std::size_t at) {
      // Each byte is cast to unsigned char first so values above 0x7F do not sign-extend; bytes 00
      // 00 01 00 give 256.
      return (unsigned char)image[at] << 24 | (unsigned char)image[at + 1] << 16 |
             (unsigned char)image[at + 2] << 8 | (unsigned char)image[at + 3];
    };
    EXPECT_EQ(big_endian(16), sizes[i]);
    EXPECT_EQ(big_endian(20), sizes[i]);
    EXPECT_EQ(image[24], 8);
    EXPECT_EQ(image[25], 6);
  }
}

class VersionInformation : public ::testing::TestWithParam<probe_image> {
 protected:
  void SetUp() override {
    const std::wstring path = probe_image_path(GetParam());
    DWORD ignored = 0;
    // A size of zero means the file has no version resource.
    block_.resize(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    ASSERT_FALSE(block_.empty()) << GetLastError();
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(block_.size()), block_.data()));
  }

  const void* query(const std::wstring& item, UINT* length) {
    void* value = nullptr;
    // Null when the item is absent; on success length holds the size of the value found.
    return VerQueryValueW(block_.data(), item.c_str(), &value, length) ? value : nullptr;
  }

  std::vector<char> block_;
};

TEST_P(VersionInformation, FixedPartGivesTheBuildsVersionForAnApplication) {
  UINT length = 0;
  // The root path "\\" selects the fixed part of the version block.
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(query(L"\\", &length));
  ASSERT_NE(fixed, nullptr);
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00040003u);  // 4.3.2.1, as configured by the test build
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00020001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00040003u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00020001u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_P(VersionInformation, TranslationIsLanguageNeutralUtf16) {
  UINT length = 0;
  const auto* translation = static_cast<const WORD*>(query(L"\\VarFileInfo\\Translation", &length));
  ASSERT_NE(translation, nullptr);
  // One translation is a single pair of WORDs: language, then code page.
  ASSERT_EQ(length, 2 * sizeof(WORD));
  EXPECT_EQ(translation[0], 0x0000);
  // This pair, 0x0000 and 0x04B0, forms the "000004B0" string table name queried below.
  EXPECT_EQ(translation[1], 0x04B0);
}

TEST_P(VersionInformation, StringTableCarriesTheBuildsTexts) {
  const struct {
    const wchar_t* name;
    std::wstring value;
  } expected[] = {
      {L"CompanyName", L"Zobrin Test Works"},
      {L"ProductName", L"Image Probe"},
      {L"FileDescription", L"Launcher image under test"},
      {L"ProductVersion", L"4.3.2.1"},
      {L"FileVersion", L"4.3.2.1"},
      {L"OriginalFilename", L"image_probe_" + widen(GetParam().subsystem_name) + L".exe"},
      {L"InternalName", L"image_probe_" + widen(GetParam().subsystem_name)},
  };
  for (const auto& item : expected) {
    // Names the failing item, since the loop asserts for every one.
    SCOPED_TRACE(narrow(item.name));
    UINT length = 0;
    // CompanyName, for example, is looked up as \StringFileInfo\000004B0\CompanyName.
    const auto* value = static_cast<const wchar_t*>(query(std::wstring(L"\\StringFileInfo\\000004B0\\") + item.name, &length));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(narrow(value), narrow(item.value));
  }
}

// Both suites run once per probe image, with the same subsystem names.
INSTANTIATE_TEST_SUITE_P(EachSubsystem, ImageResources, testing::ValuesIn(probe_images), probe_image_test_name);
INSTANTIATE_TEST_SUITE_P(EachSubsystem, VersionInformation, testing::ValuesIn(probe_images), probe_image_test_name);

}  // namespace
