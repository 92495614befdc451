// The launcher's parser of its payload section over sections built byte by byte here: a sound
// section and, one field at a time, every way a section can be unusable.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "payload_section.h"

namespace {

using namespace onefile_format;
using bytes = std::vector<unsigned char>;

// Writes the low `length` bytes of `value` little-endian over bytes already in `out`. Nothing is
// resized, so the caller must have made room. For example, put(out, 4, 5, 4) writes 05 00 00 00.
void put(bytes& out, std::size_t at, std::uint64_t value, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// One record: tag, two zero bytes, length, value, zero padding to 4.
bytes record(std::uint16_t tag, const bytes& value) {
  // The value is rounded up to 4 bytes, while the length field holds its true size. A 3-byte value
  // makes a 12-byte record whose last byte stays zero, as do bytes 2 and 3 after the tag.
  bytes out(8 + (value.size() + 3) / 4 * 4);
  put(out, 0, tag, 2);
  put(out, 4, value.size(), 4);
  std::copy(value.begin(), value.end(), out.begin() + 8);
  return out;
}

// The units go low byte first, followed by a zero unit. An empty string thus gives just 00 00,
// which the parser must read as a present but empty text.
bytes text(const std::u16string& units) {
  bytes out;
  for (const char16_t unit : units)
    out.insert(out.end(), {static_cast<unsigned char>(unit), static_cast<unsigned char>(unit >> 8)});
  out.insert(out.end(), {0, 0});
  return out;
}

// Header, the records at 48, then the attached data at the next multiple of 16.
bytes section_of(const std::vector<bytes>& records, const bytes& attached) {
  // The 48-byte header starts zeroed. It gets the magic at 0, the layout version at 8, then 8-byte
  // fields: configuration offset at 16, configuration length at 24, attached data offset at 32 and
  // attached data length at 40.
  bytes out(48);
  std::memcpy(out.data(), "ZOBRINPS", 8);
  put(out, 8, 1, 4);
  for (const bytes& r : records) out.insert(out.end(), r.begin(), r.end());
  const std::size_t configuration_end = out.size();
  // Zero padding after the records puts the attached data on a 16-byte boundary. In sound_section
  // the records take 28+24+12+24+12 = 100 bytes, so they end at 148 and the attached data starts
  // at 160.
  out.resize((configuration_end + 15) / 16 * 16);
  put(out, 16, 48, 8);
  put(out, 24, configuration_end - 48, 8);
  // This is taken before the attached data is appended, so it is the attached data's offset.
  put(out, 32, out.size(), 8);
  put(out, 40, attached.size(), 8);
  out.insert(out.end(), attached.begin(), attached.end());
  return out;
}

// The parser hands these bytes back unread; the tests compare them byte for byte.
const bytes attached = {'K', 'A', 'Y', 0x28, 0xB5};

// Tag 99 is an unknown tag that must be passed over, and tag 3 carries an empty text. The tags are
// not in order, and 4, 5 and 6 are absent.
bytes sound_section() {
  return section_of({record(1, text(u"{TEMP}\\x")), record(2, text(u"Company")), record(99, {1, 2, 3}),
                     record(7, text(u"m\u00e9.dll")), record(3, text(u""))},
                    attached);
}

std::u16string units_of(const payload_text& text) {
  std::u16string units;
  for (std::size_t i = 0; i < text.length; ++i)
    units.push_back(static_cast<char16_t>(text.units[2 * i] | text.units[2 * i + 1] << 8));
  return units;
}

TEST(PayloadSection, SoundSectionGivesItsTextsAndAttachedData) {
  const bytes section = sound_section();
  payload_section parsed;
  ASSERT_EQ(parse_payload_section(section.data(), section.size(), parsed), payload_section_fault::none);
  EXPECT_EQ(bytes(parsed.attached_data, parsed.attached_data + parsed.attached_data_length), attached);
  EXPECT_EQ(units_of(parsed.texts[1]), u"{TEMP}\\x");
  EXPECT_EQ(units_of(parsed.texts[2]), u"Company");
  EXPECT_EQ(units_of(parsed.texts[3]), u"");
  EXPECT_NE(parsed.texts[3].units, nullptr) << "an empty text is there";
  EXPECT_EQ(units_of(parsed.texts[7]), u"m\u00e9.dll");
  for (const std::size_t missing : {4, 5, 6}) EXPECT_EQ(parsed.texts[missing].units, nullptr) << missing;
  // A section may be longer than what it holds (the loaded image rounds it up).
  bytes padded = section;
  // The parser goes by the offsets in the header, so zero bytes beyond the attached data change
  // nothing.
  padded.resize(section.size() + 4000, 0);
  EXPECT_EQ(parse_payload_section(padded.data(), padded.size(), parsed), payload_section_fault::none);
}

struct fault_case {
  const char* what;
  // A builder rather than bytes, so each case makes its own section when the test runs.
  std::function<bytes()> make;
  payload_section_fault fault;
};

// The offsets tests pass here are header fields: 7 is the magic's last byte, 8 the layout version,
// 16/24 the configuration offset and length, and 32/40 the attached data offset and length. 48 + 4
// is the first record's length field.
bytes changed(std::size_t at, std::uint64_t value, std::size_t length) {
  bytes section = sound_section();
  put(section, at, value, length);
  return section;
}

// Worked against sound_section (165 bytes, attached data at 160): a length of 6 reaches 166.
// Offset 8 and configuration offset 40 lie inside the 48-byte header. An offset of 2^64 - 3 plus
// the length 5 would wrap to 2. Configuration offset 50 is off the 4-byte grid that records are
// padded to. A first-record length of 1000 exceeds the 100-byte configuration, and six bytes
// cannot hold an 8-byte record header.
const fault_case fault_cases[] = {
    {"empty", [] { return bytes(); }, payload_section_fault::too_short},
    {"header cut",
     [] {
       bytes section = sound_section();
       // One byte short of the 48-byte header.
       section.resize(47);
       return section;
     },
     payload_section_fault::too_short},
    {"magic", [] { return changed(7, 'X', 1); }, payload_section_fault::wrong_magic},
    {"layout version 2", [] { return changed(8, 2, 4); }, payload_section_fault::unknown_layout},
    {"template: all zero", [] { return section_of({}, {}); }, payload_section_fault::never_written},
    {"attached data past the end", [] { return changed(40, attached.size() + 1, 8); },
     payload_section_fault::attached_data_outside},
    {"attached data inside the header", [] { return changed(32, 8, 8); }, payload_section_fault::attached_data_outside},
    {"attached data at an offset that would wrap", [] { return changed(32, ~std::uint64_t{0} - 2, 8); },
     payload_section_fault::attached_data_outside},
    {"attached data of a length that would wrap", [] { return changed(40, ~std::uint64_t{0}, 8); },
     payload_section_fault::attached_data_outside},
    {"configuration inside the header", [] { return changed(16, 40, 8); },
     payload_section_fault::configuration_outside},
    {"configuration past the end", [] { return changed(24, 1 << 20, 8); },
     payload_section_fault::configuration_outside},
    {"configuration misaligned", [] { return changed(16, 50, 8); }, payload_section_fault::configuration_outside},
    {"record header cut", [] { return section_of({bytes(6, 0)}, attached); }, payload_section_fault::record_cut},
    {"record value past the configuration", [] { return changed(48 + 4, 1000, 4); }, payload_section_fault::record_cut},
    {"record value of a length that would wrap", [] { return changed(48 + 4, 0xFFFFFFFF, 4); },
     payload_section_fault::record_cut},
    {"tag twice", [] { return section_of({record(2, text(u"a")), record(2, text(u"b"))}, attached); },
     payload_section_fault::tag_repeated},
    {"text of odd length", [] { return section_of({record(2, {'a', 0, 0})}, attached); },
     payload_section_fault::text_malformed},
    {"text without terminator", [] { return section_of({record(2, {'a', 0, 'b', 0})}, attached); },
     payload_section_fault::text_malformed},
    {"text with an inner NUL", [] { return section_of({record(2, {'a', 0, 0, 0, 'b', 0, 0, 0})}, attached); },
     payload_section_fault::text_malformed},
    {"text of no units at all", [] { return section_of({record(7, {})}, attached); },
     payload_section_fault::text_malformed},
};

TEST(PayloadSection, UnusableSectionsAreRefusedWithTheirFault) {
  for (const fault_case& c : fault_cases) {
    const bytes section = c.make();
    payload_section parsed;
    // A fresh parsed value per case, so nothing from an earlier parse is carried over.
    EXPECT_EQ(parse_payload_section(section.data(), section.size(), parsed), c.fault) << c.what;
  }
}

// The writer's sections read back with the parser; and what the parser would refuse, the
// writer refuses to write.
TEST(PayloadSectionWriter, WrittenSectionsParseBack) {
  using tag = configuration_tag;
  const bytes attached_data = {'K', 'A', 'Y', 1, 2, 3, 4, 5, 6};
  // The second name has a non-ASCII character and one outside the Basic Multilingual Plane, stored
  // as two units, so both must survive writing and parsing.
  for (const std::u16string& main_module : {std::u16string(u"m.dll"), std::u16string(u"sub\\\u00e9\U0001F600.dll")}) {
    const std::vector<configuration_record> records = {
        text_record(tag::path_spec, u"{TEMP}\\x"), text_record(tag::company, u""),
        text_record(tag::main_module, main_module), {tag::manifest, {1, 2, 3}}};
    bytes section;
    ASSERT_EQ(write_payload_section(records, attached_data.data(), attached_data.size(), section),
              payload_write_fault::none);
    payload_section parsed;
    ASSERT_EQ(parse_payload_section(section.data(), section.size(), parsed), payload_section_fault::none);
    // The attached data must start at a multiple of attached_data_alignment from the section's
    // start.
    EXPECT_EQ(static_cast<std::size_t>(parsed.attached_data - section.data()) % attached_data_alignment, 0u);
    EXPECT_EQ(bytes(parsed.attached_data, parsed.attached_data + parsed.attached_data_length), attached_data);
    EXPECT_EQ(units_of(parsed.texts[1]), u"{TEMP}\\x");
    EXPECT_EQ(units_of(parsed.texts[2]), u"");
    EXPECT_EQ(units_of(parsed.texts[7]), main_module);
    // No record was given for text 3, so it must be absent, unlike the empty company text.
    EXPECT_EQ(parsed.texts[3].units, nullptr);
    const payload_bytes& manifest = parsed.values[static_cast<std::size_t>(tag::manifest)];
    EXPECT_EQ(bytes(manifest.bytes, manifest.bytes + manifest.length), (bytes{1, 2, 3}));
  }
}

TEST(PayloadSectionWriter, RecordsTheParserWouldRefuseAreNotWritten) {
  using tag = configuration_tag;
  const struct {
    const char* what;
    std::vector<configuration_record> records;
    payload_write_fault fault;
  } cases[] = {
      {"a tag twice", {text_record(tag::company, u"a"), text_record(tag::company, u"b")}, payload_write_fault::tag_repeated},
      {"a text with an inner NUL", {text_record(tag::company, std::u16string(u"a\0b", 3))}, payload_write_fault::text_malformed},
      {"a text without its terminator", {{tag::company, {'a', 0}}}, payload_write_fault::text_malformed},
  };
  for (const auto& c : cases) {
    // A one-byte marker: a refused write must leave the output exactly as it was, not partly
    // written or cleared.
    bytes section = {9};
    EXPECT_EQ(write_payload_section(c.records, attached.data(), attached.size(), section), c.fault) << c.what;
    EXPECT_EQ(section, bytes{9}) << c.what;
  }
}

}  // namespace
