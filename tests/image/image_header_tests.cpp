// The launcher images' PE headers, parsed from the files themselves.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "image_file.h"

namespace {

// Each test reads its image into image_ and copies the DOS header and the 64-bit NT headers out of
// it with memcpy, so the tests below read fields from aligned copies rather than from arbitrary
// offsets inside the string.
class ImageHeader : public ::testing::TestWithParam<probe_image> {
 protected:
  void SetUp() override {
    image_ = read_file(probe_image_path(GetParam()));
    // A failed assertion in SetUp ends the test before its body runs, so every test body can rely
    // on headers_ being filled.
    ASSERT_GE(image_.size(), sizeof(IMAGE_DOS_HEADER));
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, image_.data(), sizeof dos);
    ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
    // e_lfanew comes from the file itself, so the NT headers it points at must be checked to lie
    // wholly inside image_ before the copy.
    ASSERT_LE(static_cast<std::size_t>(dos.e_lfanew) + sizeof headers_, image_.size());
    std::memcpy(&headers_, image_.data() + dos.e_lfanew, sizeof headers_);
    ASSERT_EQ(headers_.Signature, IMAGE_NT_SIGNATURE);
  }

  std::string image_;
  IMAGE_NT_HEADERS64 headers_ = {};
};

TEST_P(ImageHeader, IsA64BitExecutableForX64) {
  EXPECT_EQ(headers_.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(headers_.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_TRUE(headers_.FileHeader.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE);
  EXPECT_FALSE(headers_.FileHeader.Characteristics & IMAGE_FILE_DLL);
}

TEST_P(ImageHeader, HasItsSubsystemInVersion5_2) {
  EXPECT_EQ(headers_.OptionalHeader.Subsystem, GetParam().subsystem);
  EXPECT_EQ(headers_.OptionalHeader.MajorSubsystemVersion, 5);
  EXPECT_EQ(headers_.OptionalHeader.MinorSubsystemVersion, 2);
}

TEST_P(ImageHeader, IsRelocatableWithHighEntropyAddressesAndNoExecuteCompatible) {
  const WORD wanted = IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA | IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE |
                      IMAGE_DLLCHARACTERISTICS_NX_COMPAT;
  // Masking lets other flags be set too; only the three wanted bits must all be present.
  EXPECT_EQ(headers_.OptionalHeader.DllCharacteristics & wanted, wanted);
  // A relocatable image must keep its relocations.
  EXPECT_FALSE(headers_.FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED);
  // A zero-size base relocation directory would leave the loader nothing to apply when it moves
  // the image.
  EXPECT_NE(headers_.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC].Size, 0u);
}

TEST_P(ImageHeader, ReservesTheMainThreadStackAndCommitsOnePage) {
  EXPECT_EQ(headers_.OptionalHeader.SizeOfStackReserve, 0x968000u);
  EXPECT_EQ(headers_.OptionalHeader.SizeOfStackCommit, 0x1000u);
}

TEST_P(ImageHeader, CarriesNoBuildTime) {
  // A time stamp would make every build of the same inputs differ.
  EXPECT_EQ(headers_.FileHeader.TimeDateStamp, 0u);
}

// Runs every test above once per entry of probe_images, named after each subsystem.
INSTANTIATE_TEST_SUITE_P(EachSubsystem, ImageHeader, testing::ValuesIn(probe_images), probe_image_test_name);

}  // namespace
