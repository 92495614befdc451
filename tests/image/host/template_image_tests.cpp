// Images written from the real launcher templates, for both subsystems, read back natively field
// by field against the template and the inputs, and through list/verify's reader. Run by the
// Windows build, which links the templates and names their directory in ZOBRIN_TEMPLATE_DIR.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include <expat.h>

#include "base/onefile_error.h"
#include "base/unicode.h"
#include "build/cache_configuration.h"
#include "build/launcher_builder.h"
#include "cache_manifest.h"
#include "files/app_collector.h"
#include "files/attached_data_writer.h"
#include "format/attached_data_reader.h"
#include "format/blob_locator.h"
#include "image/icon_resources.h"
#include "image/launcher_image.h"
#include "image/manifest.h"
#include "image/pe_image.h"
#include "image/version_resource.h"
#include "image_test_support.h"
#include "onefile_format.h"
#include "payload_section.h"

namespace onefile::test {
using onefile_format::store_little_endian;
namespace {

using tag = onefile_format::configuration_tag;
using namespace onefile_format;

// The units of a configuration text read from a section.
std::u16string units_of(const payload_text& text) {
  // Each configuration text unit is two little-endian bytes, so `length` counts units, not bytes.
  // A length of 3 reads bytes 0 to 5 of `text.units`.
  std::u16string units;
  for (std::size_t i = 0; i < text.length; ++i)
    units.push_back(static_cast<char16_t>(load_little_endian(text.units + 2 * i, 2)));
  return units;
}

// The parameter of TemplateImage. `name` picks the template file launcher-<name>.exe and becomes
// the test name suffix at the instantiation below. `value` is compared with the subsystem field
// parsed from that template.
struct Subsystem {
  const char* name;  // as in launcher-<name>.exe
  std::uint16_t value;

  // gtest calls this to print a parameter in failure messages, so they show "gui" or "console"
  // instead of the struct's raw bytes.
  friend void PrintTo(const Subsystem& subsystem, std::ostream* out) { *out << subsystem.name; }
};

// Order matters: template_kit takes element 0 as the GUI template and element 1 as the console
// template.
const Subsystem subsystems[] = {{"gui", pe::subsystem_gui}, {"console", pe::subsystem_console}};

std::string template_path(const Subsystem& subsystem) {
  // Without the variable, every test fails with a runtime_error instead of reading some other
  // path. With a directory "/t" and the GUI entry, the path is "/t/launcher-gui.exe".
  const char* directory = std::getenv("ZOBRIN_TEMPLATE_DIR");
  if (directory == nullptr) throw std::runtime_error("ZOBRIN_TEMPLATE_DIR is not set");
  return std::string(directory) + "/launcher-" + subsystem.name + ".exe";
}

Bytes template_of(const Subsystem& subsystem) { return read_bytes(template_path(subsystem)); }

// Seven text records shared by written_image and the field-by-field test, which rebuilds the same
// payload from them to compare. The non-ASCII product text makes the section carry units beyond
// ASCII.
const std::vector<onefile_format::configuration_record> configuration = {
    onefile_format::text_record(tag::path_spec, u"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}"),
    onefile_format::text_record(tag::company, u"Zobrin Test Works"),
    onefile_format::text_record(tag::product, u"Image \u00c9criture"),
    onefile_format::text_record(tag::version, u"4.3.2.1"),
    onefile_format::text_record(tag::file_version, u"4.3.2.1"),
    onefile_format::text_record(tag::product_version, u"4.3.2.1"),
    onefile_format::text_record(tag::main_module, u"sub\\main.dll")};

// Stand-in attached data of an odd length: the writer carries it as it is.
Bytes attached_data(std::size_t size) {
  // Starts with three letters, then byte i is (i * 7 + i / 253) truncated to 8 bits. For i = 253
  // that gives 1772, stored as 236. Any size of 3 or less yields exactly the three letters.
  Bytes data = {'K', 'A', 'Y'};
  for (std::size_t i = 3; i < size; ++i) data.push_back(static_cast<unsigned char>(i * 7 + i / 253));
  return data;
}

// The resources a written image must carry besides the template's manifest: the default icon
// file's icon resources, and a version resource of id 1 in the neutral language.
// WrittenImageReadsBackFieldByField appends the manifest to this list to form its expected set.
std::vector<Resource> image_resources() {
  std::vector<Resource> resources = icon_resources(read_bytes(ZOBRIN_DEFAULT_ICON));
  resources.push_back({resource_type::version, 1, neutral_language,
                       version_resource({{4, 3, 2, 1}, u"Zobrin Test Works", u"Image \u00c9criture", u"Probe",
                                         u"4.3.2.1", u"probe"})});
  return resources;
}

// A fixed non-zero time stamp, so the test that writes with stamp 0 sees the field change.
constexpr std::uint32_t stamp = 0x5A5B5C5D;

// Builds the payload section from `configuration` and `attached` bytes of attached data, then the
// image from the template. The same arguments must give the same bytes, which the determinism test
// checks. A template the writer refuses throws OnefileError, which the damage test relies on.
Bytes written_image(const Bytes& launcher_template, std::uint32_t time_stamp = stamp, std::size_t attached = 100001) {
  const Bytes payload = payload_section_bytes(configuration, attached_data(attached));
  return write_launcher_image(launcher_template, {payload, image_resources(), time_stamp});
}

std::uint64_t aligned(std::uint64_t value, std::uint64_t alignment) { return align_up(value, alignment); }

// The byte offsets of every header field the writer may rewrite. Among them: the time stamp,
// initialized data size, image size and checksum. Also the 8-byte resource and base relocation
// directory entries (address and size), and four fields of each of the last three section headers.
// Offsets come from the template's headers; the field-by-field test expects every other byte
// before the payload section's data to equal the template's. Expects at least three sections.
std::set<std::size_t> changed_bytes(const PeHeaders& headers) {
  std::set<std::size_t> changed;
  // Records each byte of a field, so a single-byte difference anywhere inside it is excused.
  const auto mark = [&](std::size_t offset, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) changed.insert(offset + i);
  };
  const std::size_t optional = headers.optional_header_offset;
  mark(headers.file_header_offset + pe::time_date_stamp, 4);
  mark(optional + pe::size_of_initialized_data, 4);
  mark(optional + pe::size_of_image, 4);
  mark(optional + pe::checksum, 4);
  mark(optional + pe::data_directories + pe::resource_directory * pe::data_directory_size, 8);
  mark(optional + pe::data_directories + pe::base_relocation_directory * pe::data_directory_size, 8);
  // The last three sections are the payload, resource and relocation sections, the only ones whose
  // headers change.
  for (std::size_t i = headers.sections.size() - 3; i < headers.sections.size(); ++i)
    for (const std::size_t field :
         {pe::virtual_size, pe::virtual_address, pe::size_of_raw_data, pe::pointer_to_raw_data})
      mark(headers.sections[i].header_offset + field, 4);
  return changed;
}

class TemplateImage : public ::testing::TestWithParam<Subsystem> {
 protected:
  // Read once per test from the parameter's template, before the test body runs; a missing file
  // throws here.
  const Bytes template_ = template_of(GetParam());
};

// ld writes a checksum into the templates' headers: an independent reference for ours.
TEST_P(TemplateImage, TemplateIsUnwrittenWithTheManifestAndTheLinkersChecksum) {
  // Checks the template as built, before any writing: subsystem, linker checksum, an unwritten
  // payload section and the manifest as its only resource.
  const PeHeaders headers = parse_pe_headers(template_);
  EXPECT_EQ(headers.subsystem, GetParam().value);
  const std::size_t checksum = headers.optional_header_offset + pe::checksum;
  // A zero would make the next comparison test nothing, since the field would carry no linker
  // value to match.
  EXPECT_NE(field_at(template_, checksum, 4), 0u);
  // Our checksum over the whole file, given the checksum field's offset, must equal what the
  // linker stored there.
  EXPECT_EQ(pe_checksum(template_, checksum), field_at(template_, checksum, 4));

  const ByteView section = payload_section_of(template_);
  payload_section parsed;
  // The template's payload section must say it was never written, not merely fail to parse.
  EXPECT_EQ(parse_payload_section(section.data, section.size, parsed), payload_section_fault::never_written);
  const PeSection* resources = find_section(headers, resource_section_name);
  ASSERT_NE(resources, nullptr);
  // The raw data is padded up to the file alignment, so only the first `virtual_size` bytes are
  // resource data. The virtual address is passed because resource entries point at their data by
  // address, not file offset.
  const std::vector<Resource> carried = read_resource_section(
      section_data(template_, *resources).slice(0, resources->virtual_size), resources->virtual_address);
  ASSERT_EQ(carried.size(), 1u);
  EXPECT_EQ(carried[0].type, resource_type::manifest);
  EXPECT_EQ(carried[0].id, 1);
  EXPECT_EQ(carried[0].language, neutral_language);
  EXPECT_EQ(carried[0].data, read_bytes(ZOBRIN_MANIFEST_FILE));
}

// Writes an image and checks everything that should and should not change: untouched bytes, the
// placement of the three sections, the header fields derived from them, and each section's
// contents.
TEST_P(TemplateImage, WrittenImageReadsBackFieldByField) {
  const Bytes image = written_image(template_);
  const PeHeaders before = parse_pe_headers(template_);
  const PeHeaders after = parse_pe_headers(image);
  const std::size_t n = before.sections.size();
  // The writer rewrites the last three sections in place and adds none.
  ASSERT_EQ(after.sections.size(), n);
  const PeSection& payload = after.sections[n - 3];
  const PeSection& resources = after.sections[n - 2];
  const PeSection& relocations = after.sections[n - 1];

  // Every byte before the payload section's data (headers, section table, code and data) is the
  // template's, but for the fields that change.
  const std::set<std::size_t> changed = changed_bytes(before);
  // Counts bytes that differ outside the excused fields, across headers, section table and every
  // section before the payload section's data.
  std::size_t differing = 0;
  for (std::size_t i = 0; i < before.sections[n - 3].raw_offset; ++i)
    if (image[i] != template_[i] && changed.count(i) == 0) ++differing;
  EXPECT_EQ(differing, 0u);

  // The three sections: the payload section where it was, the other two after it.
  const std::uint64_t section_alignment = before.section_alignment, file_alignment = before.file_alignment;
  // The same records and size as written_image's default, so this is byte for byte the payload
  // section the writer was given.
  const Bytes content = payload_section_bytes(configuration, attached_data(100001));
  // The payload section keeps its address and file offset, so references to it from code stay
  // valid.
  EXPECT_EQ(payload.virtual_address, before.sections[n - 3].virtual_address);
  EXPECT_EQ(payload.raw_offset, before.sections[n - 3].raw_offset);
  EXPECT_EQ(payload.virtual_size, content.size());
  // Raw size is the content size rounded up to the file alignment. For example, 100500 bytes with
  // alignment 512 give 100864.
  EXPECT_EQ(payload.raw_size, aligned(content.size(), file_alignment));
  // The resource section starts at the next section-aligned address after the payload, and its raw
  // data right after the payload's raw data.
  EXPECT_EQ(resources.virtual_address, aligned(payload.virtual_address + payload.virtual_size, section_alignment));
  EXPECT_EQ(resources.raw_offset, payload.raw_offset + payload.raw_size);
  EXPECT_EQ(resources.raw_size, aligned(resources.virtual_size, file_alignment));
  EXPECT_EQ(relocations.virtual_address,
            aligned(resources.virtual_address + resources.virtual_size, section_alignment));
  EXPECT_EQ(relocations.raw_offset, resources.raw_offset + resources.raw_size);
  // Relocations keep the template's size; only their position moves.
  EXPECT_EQ(relocations.virtual_size, before.sections[n - 1].virtual_size);
  EXPECT_EQ(relocations.raw_size, aligned(relocations.virtual_size, file_alignment));
  // The file ends exactly where the relocation section's raw data ends: nothing trails it.
  EXPECT_EQ(image.size(), relocations.raw_offset + relocations.raw_size);
  // Every section's data starts on a page of its own, so that a process start maps the image's
  // sections (the attached data above all) from the file instead of copying them.
  constexpr std::uint64_t page_size = 4096;
  // Sections without raw data occupy no file bytes and are skipped; each other section must start
  // at a multiple of 4096 in the file.
  for (const PeSection& section : after.sections)
    if (section.raw_size != 0) EXPECT_EQ(section.raw_offset % page_size, 0u) << section.name;

  // The header fields that follow from them.
  const std::size_t optional = after.optional_header_offset;
  EXPECT_EQ(field_at(image, after.file_header_offset + pe::time_date_stamp, 4), stamp);
  // Image size is the end of the relocation section rounded up to the section alignment.
  EXPECT_EQ(field_at(image, optional + pe::size_of_image, 4),
            aligned(relocations.virtual_address + relocations.virtual_size, section_alignment));
  // The template's initialized data size, plus the change in raw size of each of the last three
  // sections.
  std::uint64_t initialized = field_at(template_, optional + pe::size_of_initialized_data, 4);
  for (std::size_t i = n - 3; i < n; ++i) initialized += after.sections[i].raw_size - before.sections[i].raw_size;
  EXPECT_EQ(field_at(image, optional + pe::size_of_initialized_data, 4), initialized);
  EXPECT_EQ(after.data_directories[pe::resource_directory].rva, resources.virtual_address);
  EXPECT_EQ(after.data_directories[pe::resource_directory].size, resources.virtual_size);
  EXPECT_EQ(after.data_directories[pe::base_relocation_directory].rva, relocations.virtual_address);
  // The relocation directory's size is the template's, matching the unchanged relocation section
  // size.
  EXPECT_EQ(after.data_directories[pe::base_relocation_directory].size,
            before.data_directories[pe::base_relocation_directory].size);
  // The stored checksum must be the one computed over the written image.
  EXPECT_EQ(field_at(image, optional + pe::checksum, 4), pe_checksum(image, optional + pe::checksum));

  // The sections' contents, zero-padded to their raw sizes.
  const auto zero_padded = [](Bytes bytes, std::size_t size) {
    bytes.resize(size, 0);
    return bytes;
  };
  // Copies a section's raw data out of a file, padding included.
  const auto data_of = [&](const Bytes& file, const PeSection& section) {
    const ByteView view = section_data(file, section);
    return Bytes(view.data, view.data + view.size);
  };
  EXPECT_EQ(data_of(image, payload), zero_padded(content, payload.raw_size));
  // The template's relocation data, truncated to its virtual size and zero-padded to the new raw
  // size, must be what the image carries.
  const Bytes template_relocations = data_of(template_, before.sections[n - 1]);
  EXPECT_EQ(data_of(image, relocations),
            zero_padded(Bytes(template_relocations.begin(), template_relocations.begin() + relocations.virtual_size),
                        relocations.raw_size));
  // The template's manifest must survive next to the new icons and version resource.
  std::vector<Resource> expected = image_resources();
  expected.push_back({resource_type::manifest, 1, neutral_language, read_bytes(ZOBRIN_MANIFEST_FILE)});
  std::vector<Resource> read = read_resource_section(section_data(image, resources).slice(0, resources.virtual_size),
                                                     resources.virtual_address);
  // Counts must match; each expected resource is then looked up by type and id, so the order in
  // the section is not compared.
  ASSERT_EQ(read.size(), expected.size());
  for (const Resource& resource : expected) {
    SCOPED_TRACE(std::to_string(resource.type) + "/" + std::to_string(resource.id));
    const Resource* found = find_resource(read, resource.type, resource.id);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->language, neutral_language);
    EXPECT_EQ(found->data, resource.data);
  }
}

// Two writes with the same inputs must be identical. A write with stamp 0 may differ only inside
// the 4-byte time stamp and the 4-byte checksum.
TEST_P(TemplateImage, SameInputsGiveTheSameBytesAndTheStampChangesOnlyItselfAndTheChecksum) {
  const Bytes image = written_image(template_);
  EXPECT_EQ(written_image(template_), image);
  const Bytes other_stamp = written_image(template_, 0);
  const PeHeaders headers = parse_pe_headers(image);
  ASSERT_EQ(other_stamp.size(), image.size());
  std::set<std::size_t> differing;
  for (std::size_t i = 0; i < image.size(); ++i)
    if (image[i] != other_stamp[i]) differing.insert(i);
  for (const std::size_t i : differing) {
    // Unsigned subtraction makes this true only for the 4 bytes starting at the field. With the
    // field at 136, i = 138 gives 2, while i = 130 wraps to a huge value.
    const bool in_stamp = i - (headers.file_header_offset + pe::time_date_stamp) < 4;
    const bool in_checksum = i - (headers.optional_header_offset + pe::checksum) < 4;
    EXPECT_TRUE(in_stamp || in_checksum) << "byte " << i;
  }
  // The stamp passed in is written as is, even zero.
  EXPECT_EQ(field_at(other_stamp, headers.file_header_offset + pe::time_date_stamp, 4), 0u);
}

// The payload section grows to any size without moving what code refers to; the sections after
// it move by whole section alignments.
TEST_P(TemplateImage, PayloadSectionsOfEverySizeKeepTheImageConsistent) {
  // Attached data of 3 bytes, one page, and 3 MiB (3145728 bytes).
  for (const std::size_t attached : {std::size_t{3}, std::size_t{4096}, std::size_t{3 << 20}}) {
    SCOPED_TRACE(attached);
    const Bytes image = written_image(template_, stamp, attached);
    const PeHeaders headers = parse_pe_headers(image);
    const ByteView section = payload_section_of(image);
    payload_section parsed;
    ASSERT_EQ(parse_payload_section(section.data, section.size, parsed), payload_section_fault::none);
    // The attached data read back through the section's own parser equals what was written,
    // whatever its size.
    EXPECT_EQ(Bytes(parsed.attached_data, parsed.attached_data + parsed.attached_data_length), attached_data(attached));
    // The raw data of the sections that have any lies end to end, up to the file's end.
    std::uint64_t next_offset = headers.size_of_headers;
    for (const PeSection& section_header : headers.sections) {
      if (section_header.raw_size == 0) continue;
      EXPECT_EQ(section_header.raw_offset, next_offset) << section_header.name;
      next_offset = std::uint64_t{section_header.raw_offset} + section_header.raw_size;
    }
    EXPECT_EQ(next_offset, image.size());
  }
}

// One way to spoil a template: a description for the trace, a function that changes a copy using
// the unspoiled template's headers, and a text the writer's error message must contain.
struct TemplateDamage {
  const char* description;
  void (*damage)(Bytes& launcher_template, const PeHeaders& headers);
  const char* message;
};

// Stores `value` as `length` little-endian bytes at `offset`, which must lie inside `bytes`.
void put(Bytes& bytes, std::size_t offset, std::uint64_t value, std::size_t length) {
  store_little_endian(value, bytes.data() + offset, length);
}

// Each entry changes one thing in an otherwise valid template, so the refusal can only be for that
// reason.
const TemplateDamage template_damages[] = {
    {"not an image", [](Bytes& t, const PeHeaders&) { t[0] = 'X'; }, "no MZ signature"},
    {"sections renamed",
     [](Bytes& t, const PeHeaders& h) { t[h.sections.back().header_offset + 4] = 'x'; },
     "its last sections are not .onefile, .rsrc and .reloc"},
    {"symbol table",
     [](Bytes& t, const PeHeaders& h) { put(t, h.file_header_offset + pe::pointer_to_symbol_table, 0x400, 4); },
     "it carries a symbol table"},
    {"trailing data", [](Bytes& t, const PeHeaders&) { t.push_back(0); }, "data follows its last section"},
    {"signed",
     [](Bytes& t, const PeHeaders& h) {
       // Sets the size half (the second 4 bytes) of the certificate directory entry to 8, so the
       // directory is no longer empty.
       put(t, h.optional_header_offset + pe::data_directories + pe::certificate_directory * 8 + 4, 8, 4);
     },
     "it is signed"},
    {"debug data after the payload section",
     [](Bytes& t, const PeHeaders& h) {
       const std::size_t debug = h.optional_header_offset + pe::data_directories + 6 * 8;
       // Directory 6 is pointed at the payload section's own address with 28 bytes. The message
       // says it lies after the payload section, since the writer would move it.
       put(t, debug, h.sections[h.sections.size() - 3].virtual_address, 4);
       put(t, debug + 4, 28, 4);
     },
     "data directory 6 lies after the payload section"},
    {"payload section already written",
     [](Bytes& t, const PeHeaders&) { t = written_image(Bytes(t)); },
     "not an unwritten one"},
    {"payload section of another layout",
     [](Bytes& t, const PeHeaders& h) { t[h.sections[h.sections.size() - 3].raw_offset + 8] = 2; },
     "not an unwritten one"},
    {"no manifest",
     [](Bytes& t, const PeHeaders& h) {
       // The resource directory's one type entry: 24 becomes 25.
       t[h.sections[h.sections.size() - 2].raw_offset + 16] = 25;
     },
     "it carries no manifest"},
};

// Each damage is applied to a fresh copy of the template. The writer must throw OnefileError
// naming the reason; reaching the next line means it accepted the damaged template.
TEST_P(TemplateImage, WhatIsNoTemplateIsRefusedWithItsReason) {
  const PeHeaders headers = parse_pe_headers(template_);
  for (const TemplateDamage& damage : template_damages) {
    SCOPED_TRACE(damage.description);
    Bytes damaged = template_;
    damage.damage(damaged, headers);
    try {
      written_image(damaged);
      ADD_FAILURE() << "accepted";
    } catch (const OnefileError& error) {
      EXPECT_NE(std::string(error.what()).find(damage.message), std::string::npos) << error.what();
    }
  }
}

// A scratch directory, removed at the end.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    // mkdtemp replaces the trailing XXXXXX in place, which the writable `data()` of std::string
    // allows.
    std::string pattern = "/tmp/template-image-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // Removes the whole tree when the test ends, also when an assertion or exception ends it early.
  ~ScratchDirectory() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_bytes(const std::string& path, const Bytes& bytes) {
  // Creates the parent directories first, so nested paths such as app/sub/main.dll can be written
  // into a fresh scratch directory.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Writes a small application below `scratch`: app/sub/main.dll, the main module, and
// app/data.txt.
void write_small_application(const ScratchDirectory& scratch) {
  // 5000 and 10 bytes: their sum, 5010, is the unpacked size the splash test expects.
  write_bytes(scratch / "app/sub/main.dll", Bytes(5000, 'M'));
  write_bytes(scratch / "app/data.txt", Bytes(10, 'd'));
}

// Writes the small application and returns the settings that build it from the template of
// `subsystem` into `output`, at level 3.
LauncherSettings small_application_build(const ScratchDirectory& scratch, const Subsystem& subsystem,
                                         const std::string& output) {
  // Writes the files itself, so a test needs only this call before build_launcher. Fields not set
  // here keep LauncherSettings' defaults.
  write_small_application(scratch);
  LauncherSettings settings;
  settings.app_dir = scratch / "app";
  settings.main_module = "sub/main.dll";
  settings.output = output;
  settings.template_file = template_path(subsystem);
  settings.icon = ZOBRIN_DEFAULT_ICON;
  settings.pack.compression_level = 3;
  return settings;
}

// The payload section of the launcher `image`, as the launcher's own parser reads it.
payload_section_fault parse_image_payload_section(const Bytes& image, payload_section& section) {
  // The payload section is the third from last. Its whole raw data, padding included, is handed to
  // the launcher's own parser.
  const PeHeaders headers = parse_pe_headers(image);
  const PeSection& section_header = headers.sections[headers.sections.size() - 3];
  return parse_payload_section(image.data() + section_header.raw_offset, section_header.raw_size, section);
}

// list, extract and verify read the attached data where the payload section says it is.
TEST_P(TemplateImage, ReaderFindsTheAttachedDataThroughThePayloadSection) {
  const ScratchDirectory scratch;
  write_small_application(scratch);
  PackSettings settings;
  settings.compression_level = 3;
  // Packs the attached data to a file the same way build does, then reads it back, so the image
  // carries exactly those bytes.
  write_attached_data(collect_application(scratch / "app", "sub/main.dll"), scratch / "attached.bin", settings);
  const Bytes attached = read_bytes(scratch / "attached.bin");
  const Bytes payload = payload_section_bytes(configuration, attached);
  Bytes image = write_launcher_image(template_, {payload, image_resources(), 0});

  // A default visitor: the reader then only checks the entries.
  EntryVisitor checks_only;
  const AttachedDataSummary summary = read_attached_data(image.data(), image.size(), checks_only);
  const PeHeaders headers = parse_pe_headers(image);
  const PeSection& section = headers.sections[headers.sections.size() - 3];
  // The attached data lies at the payload section's file offset plus the attached-data offset
  // field stored in the payload section.
  EXPECT_EQ(summary.offset, section.raw_offset + field_at(payload, onefile_format::payload_attached_data_offset, 8));
  EXPECT_EQ(summary.length, attached.size());
  // Two entries: main.dll and data.txt.
  EXPECT_EQ(summary.entry_count, 2u);

  // Expects the reader to throw OnefileError containing `message`; getting past the read means it
  // accepted the file.
  const auto refused = [&](const Bytes& file, const std::string& message) {
    try {
      read_attached_data(file.data(), file.size(), checks_only);
      ADD_FAILURE() << "accepted: " << message;
    } catch (const OnefileError& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  };
  // A template is recognised as such and refused, not read as an empty launcher.
  refused(template_, "a launcher template, not a built launcher");
  Bytes wrong_magic = image;
  // The first byte of the payload section is the start of its magic text.
  wrong_magic[section.raw_offset] = 'X';
  refused(wrong_magic, "its header does not begin with ZOBRINPS");
  Bytes shorter = image;
  const std::size_t length_field = section.raw_offset + onefile_format::payload_attached_data_length;
  // The length field is rewritten to 8 less than the real attached data, which the reader reports
  // as cut short.
  put(shorter, length_field, attached.size() - 8, 8);
  refused(shorter, "cut short");
}

// `build --cache`: the configuration carries the content id (a hash of exactly the attached
// data, also the spec's last level below the default parent) and every entry's name and size in
// the attached data's order, read back with the launcher's own parser.
TEST_P(TemplateImage, ACachedBuildCarriesItsContentIdAndManifest) {
  const ScratchDirectory scratch;
  LauncherSettings settings = small_application_build(scratch, GetParam(), scratch / "cached.exe");
  // An empty file, so the manifest is checked to list a zero-size entry too.
  write_bytes(scratch / "app/a/empty.bin", Bytes());
  settings.cache = true;
  // With the default cache parent, the build appends the content id as the spec's last level.
  settings.path_spec = default_cache_parent_spec;
  build_launcher(settings, LauncherKit{});
  const Bytes image = read_bytes(settings.output);

  payload_section section;
  ASSERT_EQ(parse_image_payload_section(image, section), payload_section_fault::none);
  // Narrows each UTF-16 unit to a char, which is enough for the ASCII texts compared here.
  const auto text = [&](tag t) {
    const std::u16string units = units_of(section.texts[static_cast<std::size_t>(t)]);
    return std::string(units.begin(), units.end());
  };
  const std::string id = text(tag::content_id);
  // The id is recomputed from the attached data as the section carries it, so it must cover
  // exactly those bytes.
  EXPECT_EQ(id, content_id({section.attached_data, static_cast<std::size_t>(section.attached_data_length)}));
  EXPECT_EQ(text(tag::path_spec), "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}\\" + id);
  std::vector<std::pair<std::string, std::uint64_t>> listed;
  const payload_bytes& manifest = section.values[static_cast<std::size_t>(tag::manifest)];
  manifest_cursor cursor{manifest.bytes, manifest.length};
  manifest_entry entry;
  // Steps through the manifest until the cursor returns anything other than an entry.
  while (next_manifest_entry(cursor, entry) == manifest_step::entry) {
    std::string ascii;
    // Takes the low byte of each little-endian UTF-16 unit of the name; the names here are ASCII.
    for (std::size_t i = 0; i < entry.name_units; ++i) ascii.push_back(static_cast<char>(entry.name[2 * i]));
    listed.emplace_back(ascii, entry.size);
  }
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::uint64_t>>{
                        {"sub\\main.dll", 5000}, {"a\\empty.bin", 0}, {"data.txt", 10}}));
  const payload_bytes& scope = section.values[static_cast<std::size_t>(tag::housekeeping)];
  // The housekeeping record is one byte holding the product_versions scope.
  ASSERT_EQ(scope.length, 1u);
  EXPECT_EQ(scope.bytes[0], static_cast<unsigned char>(housekeeping_scope::product_versions));

  // The same inputs give the same bytes; one changed byte in a file gives another id.
  build_launcher(settings, LauncherKit{});
  EXPECT_EQ(read_bytes(settings.output), image);
  // Same size and name, one byte value changed: only the content id can tell the builds apart.
  write_bytes(scratch / "app/data.txt", Bytes(10, 'e'));
  build_launcher(settings, LauncherKit{});
  ASSERT_EQ(parse_image_payload_section(read_bytes(settings.output), section), payload_section_fault::none);
  EXPECT_NE(text(tag::content_id), id);
}

// Runs the test program write_unchecked_image with `arguments`; its exit status, or -1.
int run_unchecked_image_writer(std::vector<std::string> arguments) {
  // The program's path becomes argv[0]. argv points into `arguments`' strings, a local copy that
  // lives until execv or the return.
  arguments.insert(arguments.begin(), ZOBRIN_UNCHECKED_IMAGE_WRITER);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  // In the child, execv replaces the process. If it returns, _exit(127) ends the child without
  // running the parent's exit handlers or destructors.
  if (child == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  // A failed fork, a failed wait or a child ended by a signal all give -1; otherwise the child's
  // exit code.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The tests' writer of images that build refuses writes, from the attached data that build
// packs, the very launcher that build writes; and with a path spec that build refuses, an image
// that differs only there.
TEST_P(TemplateImage, UncheckedWriterWritesWhatBuildWritesAndWhatItRefuses) {
  const ScratchDirectory scratch;
  LauncherSettings settings = small_application_build(scratch, GetParam(), scratch / "built/app.exe");
  // The same company text goes to both writers, so their records match.
  settings.company = "Zobrin Test Works";
  build_launcher(settings, LauncherKit{});
  // Packed with the build's own settings, so the unchecked writer is given the same attached data
  // that build_launcher packed.
  write_attached_data(collect_application(settings.app_dir, settings.main_module), scratch / "attached.bin",
                      settings.pack);

  const auto unchecked = [&](const std::string& output, const std::string& path_spec) {
    return run_unchecked_image_writer({"--template", settings.template_file, "--icon", settings.icon,
                                       "--attached-data", scratch / "attached.bin", "--main", settings.main_module,
                                       "-o", output, "--company", settings.company, "--path-spec", path_spec});
  };
  // With the build's own path spec, the unchecked writer must produce the build's bytes exactly.
  ASSERT_EQ(unchecked(scratch / "unchecked/app.exe", settings.path_spec), 0);
  EXPECT_EQ(read_bytes(scratch / "unchecked/app.exe"), read_bytes(settings.output));

  // A path spec build would refuse; the unchecked writer writes it.
  ASSERT_EQ(unchecked(scratch / "shared/app.exe", "{TEMP}"), 0);
  const Bytes shared = read_bytes(scratch / "shared/app.exe");
  payload_section section;
  ASSERT_EQ(parse_image_payload_section(shared, section), payload_section_fault::none);
  // The image carries the spec as given.
  EXPECT_EQ(units_of(section.texts[static_cast<std::size_t>(tag::path_spec)]), u"{TEMP}");
}

// The records a built image's configuration carries, by tag.
std::set<int> carried_tags(const Bytes& image) {
  payload_section section;
  // A parse failure gives {-1}, which no expected set contains, so comparisons fail visibly.
  if (parse_image_payload_section(image, section) != payload_section_fault::none) return {-1};
  std::set<int> tags;
  // A tag counts as carried when either its text or its value has a non-null pointer; tag 0 is not
  // checked.
  for (int t = 1; t < configuration_tag_end; ++t)
    if (section.texts[t].units != nullptr || section.values[t].bytes != nullptr) tags.insert(t);
  return tags;
}

// The manifest resource of a built image.
Bytes manifest_of(const Bytes& image) {
  const PeHeaders headers = parse_pe_headers(image);
  // Expects the image to have a resource section; the pointer is dereferenced without a check.
  const PeSection* resources = find_section(headers, resource_section_name);
  const std::vector<Resource> carried = read_resource_section(
      section_data(image, *resources).slice(0, resources->virtual_size), resources->virtual_address);
  const Resource* manifest = find_resource(carried, resource_type::manifest, 1);
  // An image without a manifest of id 1 gives empty bytes.
  return manifest != nullptr ? manifest->data : Bytes();
}

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A manifest read back the way Windows reads it, by namespace and element: the text of each
// element and the value of each attribute, keyed "namespace|element" and
// "namespace|element@attribute".
std::map<std::string, std::string> manifest_values(const Bytes& manifest) {
  // `values` collects the results. `open` is the stack of element names currently open, so
  // character data goes to the innermost one.
  struct Reading {
    std::map<std::string, std::string> values;
    std::vector<std::string> open;
  } reading;
  // With '|' as separator, expat reports names as "namespace|local", which is why the namespace
  // constants below end in '|'.
  const XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
  XML_SetUserData(parser, &reading);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& r = *static_cast<Reading*>(data);
        r.open.push_back(name);
        // Attributes come as name/value pairs ending in a null name. Unprefixed attribute names
        // carry no namespace, giving keys such as "...|requestedExecutionLevel@level".
        for (; *attributes != nullptr; attributes += 2) r.values[std::string(name) + "@" + attributes[0]] = attributes[1];
      },
      [](void* data, const XML_Char*) { static_cast<Reading*>(data)->open.pop_back(); });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    auto& r = *static_cast<Reading*>(data);
    // Text may arrive in several pieces, so it is appended. Whitespace between child elements is
    // appended to the parent's entry.
    r.values[r.open.back()].append(text, static_cast<std::size_t>(length));
  });
  // The whole manifest is parsed in one call, marked as the final piece.
  const bool parsed = XML_Parse(parser, reinterpret_cast<const char*>(manifest.data()), static_cast<int>(manifest.size()),
                                XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  // A malformed manifest gains an "error" entry, so no expected value set can match it by
  // accident.
  if (!parsed) reading.values["error"] = "not well-formed";
  return reading.values;
}

// Namespace keys as the parser above forms them, each ending in its separator.
const std::string asm_v3 = "urn:schemas-microsoft-com:asm.v3|";
const std::string settings_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings|";
const std::string settings_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings|";

// Without the new choices an image carries exactly what it carried before: the template's
// manifest byte for byte, and the configuration records 1 to 7 (1 to 10 when cached).
TEST_P(TemplateImage, ABuildWithoutTheNewChoicesCarriesTheTemplatesManifestAndNoNewRecord) {
  // Builds the small application plainly, then again with a cache, checking that the manifest and
  // the set of records stay as before.
  const ScratchDirectory scratch;
  LauncherSettings settings = small_application_build(scratch, GetParam(), scratch / "plain.exe");
  build_launcher(settings, LauncherKit{});
  const Bytes plain = read_bytes(settings.output);
  EXPECT_EQ(manifest_of(plain), read_bytes(ZOBRIN_MANIFEST_FILE));
  // Records 1 to 7 only.
  EXPECT_EQ(carried_tags(plain), (std::set<int>{1, 2, 3, 4, 5, 6, 7}));
  settings.cache = true;
  settings.path_spec = default_cache_parent_spec;
  build_launcher(settings, LauncherKit{});
  const Bytes cached = read_bytes(settings.output);
  EXPECT_EQ(manifest_of(cached), read_bytes(ZOBRIN_MANIFEST_FILE));
  // The cached build adds records 8, 9 and 10.
  EXPECT_EQ(carried_tags(cached), (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// --splash stores the picture as it is and the entries' total size; --no-error-dialog one byte.
TEST_P(TemplateImage, TheSplashAndTheDialogChoiceAreRecordsOfTheirOwn) {
  // A splash picture and a disabled error dialog add records 11, 12 and 13 to the plain seven.
  const ScratchDirectory scratch;
  LauncherSettings settings = small_application_build(scratch, GetParam(), scratch / "splash.exe");
  settings.splash = ZOBRIN_SPLASH_PICTURE;
  settings.error_dialog = false;
  build_launcher(settings, LauncherKit{});
  const Bytes image = read_bytes(settings.output);
  EXPECT_EQ(carried_tags(image), (std::set<int>{1, 2, 3, 4, 5, 6, 7, 11, 12, 13}));
  payload_section section;
  ASSERT_EQ(parse_image_payload_section(image, section), payload_section_fault::none);
  const payload_bytes& picture = section.values[static_cast<std::size_t>(tag::splash)];
  EXPECT_EQ(Bytes(picture.bytes, picture.bytes + picture.length), read_bytes(ZOBRIN_SPLASH_PICTURE));
  const payload_bytes& size = section.values[static_cast<std::size_t>(tag::unpacked_size)];
  ASSERT_EQ(size.length, 8u);
  // 5000 + 10, the sizes of main.dll and data.txt.
  EXPECT_EQ(load_little_endian(size.bytes, 8), 5010u) << "main.dll and data.txt";
  const payload_bytes& dialog = section.values[static_cast<std::size_t>(tag::error_dialog)];
  // A disabled dialog is the single byte 0.
  EXPECT_EQ(Bytes(dialog.bytes, dialog.bytes + dialog.length), Bytes{0});
}

// --uac-admin and --dpi-aware change the template's manifest there and nowhere else, as Windows
// reads it; --manifest puts a file of one's own in its place, byte for byte.
TEST_P(TemplateImage, ManifestChoicesReadBack) {
  const ScratchDirectory scratch;
  const std::string template_manifest_text = text_of(read_bytes(ZOBRIN_MANIFEST_FILE));
  // Each case gives the choices and what the manifest must then hold: the level attribute, the
  // dpiAware text and the dpiAwareness text. An empty text means the element is absent, since the
  // map's operator[] gives "" for a missing key.
  struct Case {
    ExecutionLevel chosen;
    DpiAwareness dpi;
    const char* level;
    const char* aware;
    const char* awareness;
  };
  const ExecutionLevel administrator = ExecutionLevel::require_administrator;
  const Case cases[] = {{administrator, DpiAwareness::unchanged, "requireAdministrator", "", ""},
                        {ExecutionLevel::highest_available, DpiAwareness::unchanged, "highestAvailable", "", ""},
                        {ExecutionLevel::as_invoker, DpiAwareness::unaware, "asInvoker", "false", "unaware"},
                        {ExecutionLevel::as_invoker, DpiAwareness::system, "asInvoker", "true", "system"},
                        {administrator, DpiAwareness::per_monitor, "requireAdministrator", "true/pm", "PerMonitorV2, PerMonitor"}};
  const LauncherSettings base = small_application_build(scratch, GetParam(), scratch / "chosen.exe");
  for (const Case& c : cases) {
    LauncherSettings settings = base;
    settings.manifest_choices = {c.chosen, c.dpi};
    build_launcher(settings, LauncherKit{});
    const std::string manifest = text_of(manifest_of(read_bytes(settings.output)));
    // Parsed by namespace, as Windows reads the manifest.
    std::map<std::string, std::string> values = manifest_values(Bytes(manifest.begin(), manifest.end()));
    EXPECT_EQ(values[asm_v3 + "requestedExecutionLevel@level"], c.level);
    EXPECT_EQ(values[asm_v3 + "requestedExecutionLevel@uiAccess"], "false");
    EXPECT_EQ(values[settings_2005 + "dpiAware"], c.aware);
    EXPECT_EQ(values[settings_2016 + "dpiAwareness"], c.awareness);
    EXPECT_EQ(values[settings_2016 + "longPathAware"], "true");
    // Everything else as the template has it: the same text once the choices are taken out.
    std::string undone = manifest;
    for (const char* element : {"dpiAwareness", "dpiAware"}) {
      const std::size_t start = undone.find(std::string("      <") + element + " ");
      if (start != std::string::npos) undone.erase(start, undone.find('\n', start) + 1 - start);
    }
    // For the asInvoker cases this replaces the level with itself.
    const std::size_t level = undone.find(c.level);
    undone.replace(level, std::string(c.level).size(), "asInvoker");
    EXPECT_EQ(undone, template_manifest_text);
  }

  // A manifest of one's own, its root under a prefix of the manifest namespace.
  const std::string own =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<asmv1:assembly xmlns:asmv1=\"urn:schemas-microsoft-com:asm.v1\" "
      "manifestVersion=\"1.0\"><asmv1:assemblyIdentity name=\"Mine\" version=\"1.0.0.0\"/></asmv1:assembly>\r\n";
  write_bytes(scratch / "own.manifest", Bytes(own.begin(), own.end()));
  // A new build from the template, with the manifest file given instead of choices.
  LauncherSettings settings = small_application_build(scratch, GetParam(), scratch / "own.exe");
  settings.manifest = scratch / "own.manifest";
  build_launcher(settings, LauncherKit{});
  EXPECT_EQ(text_of(manifest_of(read_bytes(settings.output))), own);
  // A manifest of one's own adds no configuration record.
  EXPECT_EQ(carried_tags(read_bytes(settings.output)), (std::set<int>{1, 2, 3, 4, 5, 6, 7}));
}

// A splash picture or a manifest that will not do is refused before anything is written, with
// one line that says why.
TEST_P(TemplateImage, SplashPicturesAndManifestsThatWillNotDoAreRefusedInOneLine) {
  // Each case gives a splash picture or a manifest that build_launcher must refuse in a single
  // line, leaving no output file.
  const ScratchDirectory scratch;
  const Bytes picture = read_bytes(ZOBRIN_SPLASH_PICTURE);
  // The first 200 bytes of a valid picture: the signature survives, the data is cut.
  write_bytes(scratch / "cut.png", Bytes(picture.begin(), picture.begin() + 200));
  Bytes wrong_crc = picture;
  wrong_crc[40] ^= 0xFF;  // inside the image data, whose compressed stream then breaks
  write_bytes(scratch / "damaged.png", wrong_crc);
  // 100 bytes without the PNG signature.
  write_bytes(scratch / "text.png", Bytes(100, 'x'));
  // A valid PNG of 4000 x 10 pixels: too wide. The same 1 x 1 picture is too small.
  const auto png_of = [](std::uint32_t width, std::uint32_t height) {
    const Bytes header = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes png = header;
    Bytes ihdr(13);
    // Big-endian, most significant byte first: 4000 becomes 00 00 0F A0.
    for (int i = 0; i < 4; ++i) ihdr[i] = static_cast<unsigned char>(width >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i) ihdr[4 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
    ihdr[8] = 8;  // bit depth; colour type 0 (grey)
    const Bytes chunk_type = {'I', 'H', 'D', 'R'};
    for (int i = 0; i < 4; ++i) png.push_back(0);
    // The last of the four length bytes is 13, the IHDR data size.
    png.back() = 13;
    png.insert(png.end(), chunk_type.begin(), chunk_type.end());
    png.insert(png.end(), ihdr.begin(), ihdr.end());
    for (int i = 0; i < 4; ++i) png.push_back(0);  // its checksum; the size is refused first
    return png;
  };
  write_bytes(scratch / "wide.png", png_of(4000, 10));
  write_bytes(scratch / "tiny.png", png_of(1, 1));
  // The <a> element is never closed, so the parser stops at the closing </assembly>.
  const std::string malformed = "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><a></assembly>";
  const std::string foreign = "<assembly xmlns=\"urn:example\"/>";
  const std::string not_assembly = "<application xmlns=\"urn:schemas-microsoft-com:asm.v1\"/>";
  write_bytes(scratch / "malformed.xml", Bytes(malformed.begin(), malformed.end()));
  write_bytes(scratch / "foreign.xml", Bytes(foreign.begin(), foreign.end()));
  write_bytes(scratch / "not_assembly.xml", Bytes(not_assembly.begin(), not_assembly.end()));

  struct Case {
    const char* splash;
    const char* manifest;
    const char* message;
  };
  const Case cases[] = {
      {"text.png", "", "is not a PNG file"},
      {"cut.png", "", "cannot be decoded"},
      {"damaged.png", "", "cannot be decoded"},
      {"wide.png", "", "is 4000 x 10 pixels; each side must be from 16 to 2048"},
      {"tiny.png", "", "is 1 x 1 pixels"},
      {"", "malformed.xml", "is not an application manifest: line 1, column 57: mismatched tag"},
      {"", "foreign.xml", "its root element is 'assembly' of urn:example, not 'assembly' of urn:schemas-microsoft-com:asm.v1"},
      {"", "not_assembly.xml", "its root element is 'application' of urn:schemas-microsoft-com:asm.v1"},
  };
  const LauncherSettings base = small_application_build(scratch, GetParam(), scratch / "refused.exe");
  for (const Case& c : cases) {
    LauncherSettings settings = base;
    // An empty text in the case leaves that setting unset.
    if (*c.splash != '\0') settings.splash = scratch / c.splash;
    if (*c.manifest != '\0') settings.manifest = scratch / c.manifest;
    try {
      build_launcher(settings, LauncherKit{});
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const OnefileError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      // The message must fit on one line.
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    // A refusal must come before the output is created.
    EXPECT_FALSE(std::filesystem::exists(settings.output)) << c.message;
  }
}

// A program main module (tests/image/program_fixture/, built by the Windows build) lends the
// launcher what the build was not given: the template's subsystem, its version information,
// its icons and the elevation its manifest asks for; its name is recorded as a program's.
std::string program_fixture(const char* name) {
  // Fixture files are found in the directory this variable names; without it the test throws.
  const char* directory = std::getenv("ZOBRIN_PROGRAM_FIXTURES");
  if (directory == nullptr) throw std::runtime_error("ZOBRIN_PROGRAM_FIXTURES is not set");
  return std::string(directory) + "/" + name;
}

// What a launcher built from a program shows: its subsystem, version texts, icons, manifest
// level and configuration records.
struct BuiltProgramLauncher {
  // The subsystem from the headers, the version texts from the version resource, and the icon and
  // group icon resources. Also the manifest's execution level, the carried configuration tags, and
  // the main program's name from the payload section.
  std::uint16_t subsystem;
  std::u16string company, product, description, version;
  std::vector<std::tuple<int, int, int, Bytes>> icons;  // type, id, language, data
  std::string level;
  std::set<int> tags;
  std::u16string main_name;
};

// Reads a built launcher back into the fields the program tests compare.
BuiltProgramLauncher read_program_launcher(const std::string& path) {
  const Bytes image = read_bytes(path);
  const PeHeaders headers = parse_pe_headers(image);
  const PeSection* resources = find_section(headers, resource_section_name);
  const std::vector<Resource> carried = read_resource_section(
      section_data(image, *resources).slice(0, resources->virtual_size), resources->virtual_address);
  // Tags are collected by parsing the payload section on their own; the other fields are filled
  // below.
  BuiltProgramLauncher built{headers.subsystem, {}, {}, {}, {}, {}, {}, carried_tags(image), {}};
  // Expects a version resource of id 1; find_resource's result is dereferenced without a check.
  const ProgramVersion version = read_program_version(find_resource(carried, resource_type::version, 1)->data);
  built.company = version.company;
  built.product = version.product;
  built.description = version.description;
  for (const std::uint16_t number : *version.numbers)
    built.version += (built.version.empty() ? u"" : u".") + utf8_to_utf16(std::to_string(number)).value();
  for (const Resource& resource : carried)
    if (resource.type == resource_type::icon || resource.type == resource_type::group_icon)
      built.icons.emplace_back(resource.type, resource.id, resource.language, resource.data);
  built.level = manifest_values(manifest_of(image))[asm_v3 + "requestedExecutionLevel@level"];
  payload_section section;
  // The parse result is not checked here; the tags above already reflect a failure as {-1}.
  parse_image_payload_section(image, section);
  built.main_name = units_of(section.texts[static_cast<std::size_t>(tag::main_program)]);
  return built;
}

// Both templates and the default icon, for builds whose settings leave them unset.
LauncherKit template_kit() {
  LauncherKit kit;
  kit.gui_template = template_path(subsystems[0]);
  kit.console_template = template_path(subsystems[1]);
  kit.default_icon = ZOBRIN_DEFAULT_ICON;
  return kit;
}

// No template, icon, company or version is set, so the builder takes them from the kit and the
// program. overwrite_existing lets one scratch directory be reused across builds.
LauncherSettings program_build(const ScratchDirectory& scratch, const char* fixture, const std::string& output) {
  std::filesystem::create_directories(scratch / "program_app");
  std::filesystem::copy_file(program_fixture(fixture), scratch / "program_app/app.exe",
                             std::filesystem::copy_options::overwrite_existing);
  LauncherSettings settings;
  settings.app_dir = scratch / "program_app";
  settings.main_module = "app.exe";
  settings.output = output;
  settings.pack.compression_level = 3;
  return settings;
}

// The icons of the default icon file as a launcher carries them: what the fixture's named
// group of the same file must become.
// (in the order the resource section lists them).
std::vector<std::tuple<int, int, int, Bytes>> default_icons() {
  // Sorted by type, id, language, then data, so the test can compare against the icon list in that
  // order.
  std::vector<std::tuple<int, int, int, Bytes>> icons;
  for (const Resource& resource : icon_resources(read_bytes(ZOBRIN_DEFAULT_ICON)))
    icons.emplace_back(resource.type, resource.id, resource.language, resource.data);
  std::sort(icons.begin(), icons.end());
  return icons;
}

// A GUI fixture with its own version information and manifest level. The launcher takes the GUI
// template, those texts, the default icons and the program's level.
TEST(ProgramMainModule, WhatTheBuildWasNotGivenComesFromTheProgram) {
  const ScratchDirectory scratch;
  const LauncherSettings settings = program_build(scratch, "fixture_gui.exe", scratch / "gui.exe");
  const BuiltLauncher result = build_launcher(settings, template_kit());
  EXPECT_TRUE(result.main_is_program);
  EXPECT_EQ(result.elevation_from_program, ExecutionLevel::highest_available);
  const BuiltProgramLauncher built = read_program_launcher(settings.output);
  EXPECT_EQ(built.subsystem, pe::subsystem_gui);
  EXPECT_EQ(built.company, u"Fixture Company");
  EXPECT_EQ(built.product, u"Fixture Pr\u00f6dukt");
  EXPECT_EQ(built.description, u"The fixture program");
  EXPECT_EQ(built.version, u"3.1.4.1");
  EXPECT_EQ(built.icons, default_icons());
  EXPECT_EQ(built.level, "highestAvailable");
  // A program build carries records 1 to 6 and 14, not 7.
  EXPECT_EQ(built.tags, (std::set<int>{1, 2, 3, 4, 5, 6, 14}));
  EXPECT_EQ(built.main_name, u"app.exe");
  const Bytes image = read_bytes(settings.output);
  EntryVisitor checks_only;
  // The attached data itself marks the main module as a program.
  EXPECT_EQ(read_attached_data(image.data(), image.size(), checks_only).main_kind, MainModuleKind::program);
}

// Company, version, level and console choice given to the build override the fixture's; the
// product, not given, still comes from the fixture.
TEST(ProgramMainModule, WhatTheBuildWasGivenWins) {
  const ScratchDirectory scratch;
  LauncherSettings settings = program_build(scratch, "fixture_gui.exe", scratch / "given.exe");
  settings.company = "Given Company";
  settings.version = "1.2.3.4";
  // Only fields flagged as given win over the program's values.
  settings.given.company = settings.given.version = true;
  settings.manifest_choices.level = ExecutionLevel::require_administrator;
  settings.console = true;
  const BuiltLauncher result = build_launcher(settings, template_kit());
  EXPECT_EQ(result.elevation_from_program, ExecutionLevel::as_invoker);
  const BuiltProgramLauncher built = read_program_launcher(settings.output);
  EXPECT_EQ(built.subsystem, pe::subsystem_console);
  EXPECT_EQ(built.company, u"Given Company");
  EXPECT_EQ(built.product, u"Fixture Pr\u00f6dukt");
  EXPECT_EQ(built.version, u"1.2.3.4");
  EXPECT_EQ(built.level, "requireAdministrator");
}

// A console program without resources: the console template, the defaults and the kit's icon.
TEST(ProgramMainModule, AConsoleProgramGetsTheConsoleTemplate) {
  // A console fixture without resources gets the console template, default texts and version, and
  // the kit's default icon.
  const ScratchDirectory scratch;
  const LauncherSettings settings = program_build(scratch, "fixture_console.exe", scratch / "console.exe");
  const BuiltLauncher result = build_launcher(settings, template_kit());
  EXPECT_EQ(result.elevation_from_program, ExecutionLevel::as_invoker);
  const BuiltProgramLauncher built = read_program_launcher(settings.output);
  EXPECT_EQ(built.subsystem, pe::subsystem_console);
  EXPECT_EQ(built.company, u"Zobrin");
  EXPECT_EQ(built.product, u"console");
  EXPECT_EQ(built.version, u"1.0.2.0");
  EXPECT_EQ(built.icons, default_icons());
  EXPECT_EQ(built.level, "asInvoker");
  EXPECT_EQ(built.main_name, u"app.exe");

  LauncherSettings gui = program_build(scratch, "fixture_console.exe", scratch / "console_as_gui.exe");
  // An explicit template takes precedence over the program's console subsystem.
  gui.template_file = template_path(subsystems[0]);
  build_launcher(gui, template_kit());
  EXPECT_EQ(read_program_launcher(gui.output).subsystem, pe::subsystem_gui);
}

// Programs the launcher cannot start are refused in one line before anything is written; a DLL
// stays a DLL.
TEST(ProgramMainModule, ProgramsTheLauncherCannotStartAreRefused) {
  // Each case alters one 16-bit header field of the console fixture and expects a one-line refusal
  // that names the module and the reason, with no output written.
  const ScratchDirectory scratch;
  const Bytes program = read_bytes(program_fixture("fixture_console.exe"));
  const PeHeaders headers = parse_pe_headers(program);
  // Returns a copy of the fixture with one 2-byte little-endian field set to `value`.
  const auto changed = [&](std::size_t at, std::uint16_t value) {
    Bytes bytes = program;
    store_little_endian(value, bytes.data() + at, 2);
    return bytes;
  };
  struct Case {
    Bytes module;
    const char* message;
  };
  const Case cases[] = {
      {changed(headers.optional_header_offset + pe::magic, pe::magic_pe32), "is a 32-bit Windows program"},
      {changed(headers.file_header_offset + pe::machine, 0xAA64), "for another processor (machine 0xAA64)"},
      {changed(headers.optional_header_offset + pe::subsystem, 1), "neither a GUI nor a console program (subsystem 1)"},
  };
  for (const Case& c : cases) {
    // Copies the unaltered fixture first; the next line then overwrites it with the case's module,
    // so the order matters.
    LauncherSettings settings = program_build(scratch, "fixture_console.exe", scratch / "refused.exe");
    write_bytes(scratch / "program_app/app.exe", c.module);
    try {
      build_launcher(settings, template_kit());
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const OnefileError& error) {
      const std::string message = error.what();
      // rfind at position 0 tests for a prefix: the message must begin with the module's name.
      EXPECT_EQ(message.rfind("the main module 'app.exe' ", 0), 0u) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    EXPECT_FALSE(std::filesystem::exists(settings.output)) << c.message;
  }
  LauncherSettings dll = program_build(scratch, "fixture_console.exe", scratch / "dll.exe");
  // Sets the DLL flag in the fixture's characteristics, keeping its other bits.
  write_bytes(scratch / "program_app/app.exe",
              changed(headers.file_header_offset + pe::characteristics,
                      static_cast<std::uint16_t>(load_little_endian(program.data() + headers.file_header_offset +
                                                                        pe::characteristics, 2) | pe::file_dll)));
  // A module flagged as a DLL is not treated as a program, and the build carries the plain records
  // 1 to 7.
  EXPECT_FALSE(build_launcher(dll, template_kit()).main_is_program);
  EXPECT_EQ(carried_tags(read_bytes(dll.output)), (std::set<int>{1, 2, 3, 4, 5, 6, 7}));
}

// Runs every TemplateImage test once per subsystem; the generator names the instances by the
// subsystem's name.
INSTANTIATE_TEST_SUITE_P(EachSubsystem, TemplateImage, ::testing::ValuesIn(subsystems),
                         [](const ::testing::TestParamInfo<Subsystem>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace onefile::test
