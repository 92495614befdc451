// The dependency report: import tables read from image files, each DLL resolved as the
// launcher's loader will look (the main module's directory, the application's top, Windows),
// the problems that build warns about, and deps as a user runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "base/onefile_error.h"
#include "build/dependency_report.h"
#include "build/windows_dlls.h"
#include "image/pe_imports.h"
#include "test_support.h"

namespace onefile::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A 64-bit image file with one section (.idata at 0x1000, file offset 0x200) that holds an
// import table for `imports` and a delay-load table for `delay_loaded`.
std::string image_importing(const std::vector<std::string>& imports, const std::vector<std::string>& delay_loaded) {
  // Offsets of the PE signature, of the optional header after the 4-byte signature and the 20-byte
  // COFF header, and of the section table after the 240-byte PE32+ optional header.
  constexpr std::uint32_t header = 0x40, optional = header + 24, sections = optional + 240;
  // The single section is stored at file offset 0x200 and mapped at address 0x1000.
  constexpr std::uint32_t raw = 0x200, address = 0x1000;
  // The section opens with one 20-byte import descriptor per import plus a zeroed terminator, then
  // one 32-byte delay descriptor per delay-loaded DLL plus a terminator; the names are appended
  // after both tables.
  std::string section((imports.size() + 1) * 20 + (delay_loaded.size() + 1) * 32, '\0');
  // Writes `value` little-endian in `size` bytes; higher bytes of the value are dropped.
  const auto put = [](std::string& bytes, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
  };
  // Appends the name with its terminating zero and returns its address as mapped, the section's
  // address plus the name's offset; for example, a name at offset 60 yields 0x103C.
  const auto add_name = [&section, address](const std::string& name) {
    const std::size_t at = section.size();
    section += name + '\0';
    return address + static_cast<std::uint32_t>(at);
  };
  // The name's address goes to offset 12 of each import descriptor.
  for (std::size_t i = 0; i < imports.size(); ++i) put(section, i * 20 + 12, add_name(imports[i]), 4);
  const std::size_t delay_table = (imports.size() + 1) * 20;
  for (std::size_t i = 0; i < delay_loaded.size(); ++i) {
    // Each delay descriptor gets 1 in its first field and the name's address at offset 4.
    put(section, delay_table + i * 32, 1, 4);
    put(section, delay_table + i * 32 + 4, add_name(delay_loaded[i]), 4);
  }
  // Rounds the section up to a multiple of 0x200; for example, 93 bytes become 0x200.
  section.resize((section.size() + 0x1FF) & ~std::size_t{0x1FF});
  std::string image(raw, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  // Offset 0x3C holds where the PE header starts.
  put(image, 0x3C, header, 4);
  image.replace(header, 4, std::string("PE\0\0", 4));
  // The machine field says x64, and one section follows.
  put(image, header + 4, 0x8664, 2);
  put(image, header + 6, 1, 2);
  // The size of the optional header, matching the PE32+ layout whose magic is written next.
  put(image, header + 20, 240, 2);
  put(image, optional, 0x20B, 2);
  // Section alignment 0x1000 and file alignment 0x200 at offsets 32 and 36 of the optional header.
  put(image, optional + 32, 0x1000, 4);
  put(image, optional + 36, 0x200, 4);
  // The image size ends one page after the section, and the headers take the first 0x200 bytes of
  // the file.
  put(image, optional + 56, address + 0x1000, 4);
  put(image, optional + 60, raw, 4);
  // Sixteen data-directory entries of 8 bytes start at offset 112; entry 1 is the import table.
  put(image, optional + 108, 16, 4);
  put(image, optional + 112 + 8, address, 4);
  // Entry 13, the delay-load table, is set only when there is something to delay-load, so an image
  // without it has no such table.
  if (!delay_loaded.empty()) put(image, optional + 112 + 13 * 8, address + delay_table, 4);
  image.replace(sections, 6, ".idata");
  // Virtual size, address, raw size and raw offset of the section, in that order.
  put(image, sections + 8, section.size(), 4);
  put(image, sections + 12, address, 4);
  put(image, sections + 16, section.size(), 4);
  put(image, sections + 20, raw, 4);
  return image + section;
}

ByteView bytes_of(const std::string& text) { return {reinterpret_cast<const unsigned char*>(text.data()), text.size()}; }

TEST(PeImports, ReadsTheImportAndDelayLoadTablesInOrder) {
  const std::string image = image_importing({"KERNEL32.dll", "chain.dll"}, {"later.dll"});
  const PeImports imports = read_pe_imports(bytes_of(image));
  EXPECT_THAT(imports.modules, ElementsAre("KERNEL32.dll", "chain.dll"));
  EXPECT_THAT(imports.delay_loaded, ElementsAre("later.dll"));
  // An image with no imports gives an empty list instead of an error.
  EXPECT_TRUE(read_pe_imports(bytes_of(image_importing({}, {}))).modules.empty());
}

TEST(PeImports, RefusesWhatIsNoImageAndTablesOutsideTheFile) {
  EXPECT_THROW(read_pe_imports(bytes_of("Text, not a Windows image.")), OnefileError);
  std::string image = image_importing({"KERNEL32.dll"}, {});
  // Byte 1 of the import-table address turns 0x1000 into 0x7F00, far past the one 0x200-byte
  // section mapped at 0x1000.
  image[0x40 + 24 + 112 + 8 + 1] = '\x7f';  // the import table's address far past the section
  try {
    read_pe_imports(bytes_of(image));
    ADD_FAILURE() << "a table outside the file was read";
  } catch (const OnefileError& error) {
    EXPECT_THAT(error.what(), HasSubstr("import table lies outside the file"));
  }
}

TEST(WindowsDlls, KnowsWindowsOwnDllsApiSetsAndTheRunTimesItDoesNotShip) {
  // Matching ignores case, and API-set names count as Windows' own whatever their case.
  for (const char* name : {"KERNEL32.dll", "kernel32.DLL", "msvcrt.dll", "ucrtbase.dll", "user32.dll", "ws2_32.dll",
                           "winspool.drv", "d3dcompiler_47.dll", "msvcp_win.dll", "api-ms-win-core-synch-l1-2-0.dll",
                           "API-MS-WIN-CRT-RUNTIME-L1-1-0.DLL", "ext-ms-win-gdi-dc-l1-2-0.dll"})
    EXPECT_TRUE(is_windows_dll(name)) << name;
  // The run-time DLLs that Windows does not ship count as missing Windows DLLs, just like the
  // application's own DLLs.
  for (const char* name : {"VCRUNTIME140.dll", "msvcp140.dll", "msvcr120.dll", "libstdc++-6.dll", "zlib1.dll",
                           "d3dx9_43.dll", "xinput1_3.dll", "winex11.drv", "chain.dll"})
    EXPECT_FALSE(is_windows_dll(name)) << name;
  EXPECT_THAT(std::string(run_time_hint("VCRUNTIME140_1.dll")), HasSubstr("Visual C++ run time"));
  EXPECT_THAT(std::string(run_time_hint("MSVCP140.dll")), HasSubstr("Visual C++ run time"));
  EXPECT_THAT(std::string(run_time_hint("libgcc_s_seh-1.dll")), HasSubstr("MinGW-w64 (GCC) run time"));
  EXPECT_THAT(std::string(run_time_hint("libwinpthread-1.dll")), HasSubstr("MinGW-w64 (GCC) run time"));
  // DLLs that Windows ships, and names it does not recognise, get no hint.
  for (const char* name : {"msvcrt.dll", "msvcp_win.dll", "msvcp60.dll", "ucrtbase.dll", "atl.dll", "chain.dll"})
    EXPECT_EQ(run_time_hint(name), "") << name;
}

// An application in memory: the main module in bin\, beside it chain.dll; at the top
// helper.dll and a text file named notes.dll.
ApplicationFiles application(std::map<std::u16string, std::string>& contents) {
  // main.dll imports chain.dll with a different case, delay-loads helper.dll as well, and needs
  // one run-time DLL that Windows lacks; chain.dll imports main.dll back, a text file named like a
  // DLL, and two DLLs found nowhere; unused.dll is imported by no one.
  contents = {
      {u"bin\\main.dll", image_importing({"KERNEL32.dll", "Chain.DLL", "helper.dll", "VCRUNTIME140.dll",
                                          "api-ms-win-crt-runtime-l1-1-0.dll"},
                                         {"later.dll", "helper.dll"})},
      {u"bin\\chain.dll", image_importing({"far.dll", "libstdc++-6.dll", "notes.dll", "main.dll"}, {})},
      {u"helper.dll", image_importing({"KERNEL32.dll"}, {})},
      {u"notes.dll", "Text, not a Windows image."},
      {u"unused.dll", image_importing({"nowhere.dll"}, {})},
  };
  ApplicationFiles files;
  for (const auto& [name, content] : contents) files.names.push_back(name);
  // The map orders "bin\\chain.dll" before "bin\\main.dll", so this swap puts the main module at
  // index 0.
  std::swap(files.names[0], files.names[1]);  // the main module first
  // Holds a reference to the caller's map, which must outlive the returned files; the names are
  // copied into the lambda.
  files.content = [&contents, names = files.names](std::size_t index) {
    const std::string& content = contents.at(names[index]);
    return std::vector<unsigned char>(content.begin(), content.end());
  };
  return files;
}

TEST(DependencyReport, ResolvesEachImportWhereTheLoaderWillLook) {
  std::map<std::u16string, std::string> contents;
  const DependencyReport report = dependency_report(application(contents));
  // unused.dll is left out because nothing reachable from the main module imports it.
  ASSERT_EQ(report.size(), 4u);
  EXPECT_EQ(report[0].module, "bin\\main.dll");
  EXPECT_EQ(report[1].module, "bin\\chain.dll");
  EXPECT_EQ(report[2].module, "helper.dll");
  EXPECT_EQ(report[3].module, "notes.dll");
  // notes.dll is still listed, with the reason it cannot be read in place of its imports.
  EXPECT_THAT(report[3].fault, HasSubstr("not a 64-bit Windows image"));
  // chain.dll's import of main.dll is found in its own directory, bin\, not at the top.
  EXPECT_EQ(report[1].imports[3].file, "bin\\main.dll");

  EXPECT_EQ(dependency_listing(report),
            "bin\\main.dll\n"
            "  KERNEL32.dll                       Windows\n"
            "  Chain.DLL                          application: bin\\chain.dll\n"
            "  helper.dll                         application: helper.dll\n"
            "  VCRUNTIME140.dll                   MISSING: " + std::string(run_time_hint("VCRUNTIME140.dll")) + "\n"
            "  api-ms-win-crt-runtime-l1-1-0.dll  Windows\n"
            "  delay-loaded:\n"
            "    later.dll                          MISSING\n"
            "    helper.dll                         application: helper.dll\n"
            "bin\\chain.dll\n"
            "  far.dll                            MISSING\n"
            "  libstdc++-6.dll                    MISSING: " + std::string(run_time_hint("libstdc++-6.dll")) + "\n"
            "  notes.dll                          application: notes.dll\n"
            "  main.dll                           application: bin\\main.dll\n"
            "helper.dll\n"
            "  KERNEL32.dll                       Windows\n"
            "notes.dll\n"
            "  cannot be read for its imports: not a 64-bit Windows image: no MZ signature\n");

  // Delay-loaded DLLs are never a problem; a file that is no image is.
  EXPECT_THAT(dependency_problems(report),
              ElementsAre("'bin\\main.dll' needs 'VCRUNTIME140.dll', " + std::string(run_time_hint("VCRUNTIME140.dll")),
                          "'bin\\chain.dll' needs 'far.dll', which is neither in the application nor in Windows",
                          "'bin\\chain.dll' needs 'libstdc++-6.dll', " + std::string(run_time_hint("libstdc++-6.dll")),
                          "'notes.dll' cannot be read for its imports: not a 64-bit Windows image: no MZ signature"));
}

TEST(DependencyReport, DepsListsADirectoryAndAFileAlike) {
  const TempDir dir;
  write_file(dir / "app/main.dll", image_importing({"KERNEL32.dll", "gone.dll"}, {}));
  write_file(dir / "app/data/readme.txt", "data");
  // The directory's data file is not an image and is not listed, since nothing imports it.
  const ToolRun listed = run_tool({"deps", dir / "app", "--main", "main.dll"});
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  // A missing DLL in the listing does not fail deps; the status stays 0.
  EXPECT_EQ(listed.out, "main.dll\n  KERNEL32.dll  Windows\n  gone.dll      MISSING\n");

  const ToolRun packed = run_tool({"pack", dir / "app", "--main", "main.dll", "-o", dir / "app.bin", "--quiet"});
  ASSERT_EQ(packed.exit_status, 0) << packed.err;
  // Given a packed file, deps finds the main module from the file itself, without --main.
  const ToolRun from_file = run_tool({"deps", dir / "app.bin"});
  EXPECT_EQ(from_file.exit_status, 0) << from_file.err;
  // The packed file and its source directory give the same listing.
  EXPECT_EQ(from_file.out, listed.out);

  const ToolRun no_main = run_tool({"deps", dir / "app", "--main", "missing.dll"});
  // A main module that is not in the application is an ordinary error with status 1, not a usage
  // error.
  EXPECT_EQ(no_main.exit_status, 1);
  EXPECT_THAT(no_main.err, HasSubstr("main module 'missing.dll' not found"));
}

}  // namespace
}  // namespace onefile::test
