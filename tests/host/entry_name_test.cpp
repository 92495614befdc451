// The rules for entry names, the UTF-8/UTF-16 conversions behind them and the case folding
// that finds names a Windows file system would not tell apart.
#include "format/entry_name.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "format/onefile_error.h"
#include "format/unicode.h"

namespace onefile {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct NameCase {
  std::u16string name;
  const char* fault;  // nullptr: the name is sound
};

TEST(NameFault, ExplainsEveryUnsoundName) {
  const NameCase cases[] = {
      {u"main.dll", nullptr},
      {u"sub\\deeper\\x.bin", nullptr},
      {u"console.txt\\.hidden\\com10", nullptr},  // device names only as the whole stem
      {u"\U0001F600 \u00E9", nullptr},
      {std::u16string(1023, u'n'), nullptr},
      {std::u16string(1024, u'n'), "longer than 1023 UTF-16 units"},
      {u"", "the name is empty"},
      {u"\\abs", "the name is absolute"},
      {u"/abs", "the name is absolute"},
      {u"C:x", "starts with a drive letter"},
      {u"z:\\x", "starts with a drive letter"},
      {u"a\\\\b", "an empty level"},
      {u"a\\", "an empty level"},
      {u"..", "a '.' or '..' level"},
      {u"a\\.\\b", "a '.' or '..' level"},
      {u"a\\..", "a '.' or '..' level"},
      {u"a/b", "contains '/'"},
      {u"ab:c", "contains ':'"},
      {u"a*b", "contains '*'"},
      {u"a?b", "contains '?'"},
      {u"a\"b", "contains '\"'"},
      {u"a<b", "contains '<'"},
      {u"a>b", "contains '>'"},
      {u"a|b", "contains '|'"},
      {u"tab\there", "control character"},
      {u"\x1F", "control character"},
      {u"dir.\\x", "ends a level with a dot or a space"},
      {u"x ", "ends a level with a dot or a space"},
      {u"NUL", "reserved device name"},
      {u"sub\\com1.log", "reserved device name"},
      {u"Lpt9.tar.gz", "reserved device name"},
      {u"a\xDC00", "not valid UTF-16"},
      {u"\xD83D", "not valid UTF-16"},
  };
  for (const NameCase& name_case : cases) {
    const std::optional<std::string> fault = name_fault(name_case.name);
    const std::string shown = utf16_for_display(name_case.name);
    if (name_case.fault == nullptr) {
      EXPECT_EQ(fault, std::nullopt) << shown;
    } else {
      ASSERT_TRUE(fault.has_value()) << shown;
      EXPECT_THAT(*fault, HasSubstr(name_case.fault)) << shown;
    }
  }
}

TEST(SplitLevels, SplitsAtBackslashesOnly) {
  EXPECT_THAT(split_levels(u"a\\b/c\\"), ElementsAre(u"a", u"b/c", u""));
  EXPECT_THAT(split_levels(u"single"), ElementsAre(u"single"));
}

TEST(Utf8ToUtf16, ConvertsEveryPlaneAndRefusesMalformedInput) {
  EXPECT_EQ(utf8_to_utf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00E9\u20AC\U0001F600");
  for (const char* malformed :
       {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "\xFF", "a\xC3"})
    EXPECT_EQ(utf8_to_utf16(malformed), std::nullopt) << bytes_for_display(malformed);
}

TEST(Utf16ToUtf8, RoundTripsAndRefusesUnpairedSurrogates) {
  const std::u16string text = u"x\u00E9\u20AC\U0001F600\uFFFF";
  EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(text).value()), text);
  EXPECT_EQ(utf16_to_utf8(u"\xD83D"), std::nullopt);
  EXPECT_EQ(utf16_to_utf8(u"\xDE00\xD83D"), std::nullopt);
}

TEST(DisplayText, CannotBreakAnOutputLine) {
  EXPECT_EQ(utf16_for_display(u"a\nb\xD800"), "a\\x0Ab\xEF\xBF\xBD");
  EXPECT_EQ(bytes_for_display("a\rb\x7F\xC3\xA9"), "a\\x0Db\\x7F\xC3\xA9");
}

TEST(FoldCase, PairsTheCasesOfEachCoveredScript) {
  const std::pair<char16_t, char16_t> same_letter[] = {
      {u'a', u'A'},           {u'z', u'Z'},           {u'\u00E9', u'\u00C9'}, {u'\u00FF', u'\u0178'},
      {u'\u0101', u'\u0100'}, {u'\u013A', u'\u0139'}, {u'\u017E', u'\u017D'}, {u'\u03C3', u'\u03A3'},
      {u'\u03C2', u'\u03A3'}, {u'\u03AC', u'\u0386'}, {u'\u03CE', u'\u038F'}, {u'\u044F', u'\u042F'},
      {u'\u0451', u'\u0401'},
  };
  for (const auto& [lower, upper] : same_letter) {
    EXPECT_EQ(fold_case(lower), fold_case(upper)) << std::hex << lower;
    EXPECT_EQ(fold_case(upper), upper) << std::hex << upper;
  }
  // Not case pairs of each other, or outside any case pair.
  for (const char16_t unit : {u'\u00F7', u'\u00D7', u'\u0131', u'\u0130', u'1', u'_', u'\u4E2D'})
    EXPECT_EQ(fold_case(unit), unit) << std::hex << unit;
}

struct ClashCase {
  std::vector<std::u16string> names;
  const char* clash;  // nullptr: the names stand side by side
};

TEST(NameClashChecker, FindsNamesWindowsCannotHoldSideBySide) {
  const ClashCase cases[] = {
      {{u"a.dll", u"b.dll", u"sub\\a.dll", u"sub\\deeper\\a.dll"}, nullptr},
      {{u"sub\\x", u"sub\\y"}, nullptr},
      {{u"a.dll", u"A.DLL"}, "'a.dll' and 'A.DLL' differ only in case"},
      {{u"Lib\\x", u"lib\\y"}, "'Lib' and 'lib' differ only in case"},
      {{u"\u00E9t\u00E9", u"\u00C9T\u00C9"}, "differ only in case"},
      {{u"x.txt", u"x.txt"}, "'x.txt' appears twice"},
      {{u"a", u"a\\b"}, "'a' is both a file and a directory"},
      {{u"a\\b", u"a"}, "'a' is both a file and a directory"},
  };
  for (const ClashCase& clash_case : cases) {
    NameClashChecker checker;
    std::optional<std::string> clash;
    try {
      for (const std::u16string& name : clash_case.names) checker.add(name);
    } catch (const OnefileError& error) {
      clash = error.what();
    }
    const std::string shown = utf16_for_display(clash_case.names.back());
    if (clash_case.clash == nullptr) {
      EXPECT_EQ(clash, std::nullopt) << shown;
    } else {
      ASSERT_TRUE(clash.has_value()) << shown;
      EXPECT_THAT(*clash, HasSubstr(clash_case.clash)) << shown;
    }
  }
}

}  // namespace
}  // namespace onefile
