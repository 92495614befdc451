// The rules for entry names, the UTF-8/UTF-16 conversions behind them and the case folding
// that finds names a Windows file system would not tell apart.
#include "format/entry_name.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/onefile_error.h"
#include "base/unicode.h"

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

// One level of a name alone: the separators are forbidden in it too, so that a file name
// holding one cannot become levels of its own.
TEST(LevelFault, RefusesSeparatorsInsideALevel) {
  EXPECT_EQ(level_fault(u"a.dll"), std::nullopt);
  EXPECT_THAT(level_fault(u"a\\b").value_or(""), HasSubstr("contains '\\'"));
  EXPECT_THAT(level_fault(u"a/b").value_or(""), HasSubstr("contains '/'"));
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

// For text to be shown: every byte outside a well-formed sequence becomes U+FFFD, and the
// decoding goes on with the next byte.
TEST(Utf8ToUtf16, ReplacingShowsEachMalformedByteAsTheReplacementCharacter) {
  EXPECT_EQ(utf8_to_utf16_replacing("a\xC3\xA9\xF0\x9F\x98\x80"), u"a\u00E9\U0001F600");
  EXPECT_EQ(utf8_to_utf16_replacing("a\xE2\x82" "b\xFF\xED\xA0\x80"), u"a\uFFFD\uFFFDb\uFFFD\uFFFD\uFFFD\uFFFD");
}

TEST(Utf16ToUtf8, RoundTripsAndRefusesUnpairedSurrogates) {
  const std::u16string text = u"x\u00E9\u20AC\U0001F600\uFFFF";
  EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(text).value()), text);
  EXPECT_EQ(utf16_to_utf8(u"\xD83D"), std::nullopt);
  EXPECT_EQ(utf16_to_utf8(u"\xDE00\xD83D"), std::nullopt);
  EXPECT_EQ(utf16_to_utf8_replacing(u"a\xD83D" u"b\xDE00\U0001F600"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

TEST(DisplayText, CannotBreakAnOutputLine) {
  EXPECT_EQ(utf16_for_display(u"a\nb\xD800"), "a\\x0Ab\xEF\xBF\xBD");
  EXPECT_EQ(bytes_for_display("a\rb\x7F\xC3\xA9"), "a\\x0Db\\x7F\xC3\xA9");
}

TEST(FoldCase, PairsTheCasesOfEveryScript) {
  const std::pair<char16_t, char16_t> same_letter[] = {
      {u'a', u'A'},           {u'z', u'Z'},           {u'\u00E9', u'\u00C9'}, {u'\u00FF', u'\u0178'},
      {u'\u0101', u'\u0100'}, {u'\u013A', u'\u0139'}, {u'\u017E', u'\u017D'}, {u'\u03C3', u'\u03A3'},
      {u'\u03C2', u'\u03A3'}, {u'\u03AC', u'\u0386'}, {u'\u03CE', u'\u038F'}, {u'\u044F', u'\u042F'},
      {u'\u0451', u'\u0401'},
      // Scripts and letters that hand-picked ranges missed.
      {u'\uFF41', u'\uFF21'},  // fullwidth Latin
      {u'\uFF5A', u'\uFF3A'},
      {u'\u0561', u'\u0531'},  // Armenian
      {u'\u2D00', u'\u10A0'},  // Georgian Nuskhuri and Asomtavruli
      {u'\u24D0', u'\u24B6'},  // circled Latin
      {u'\u13F8', u'\u13F0'},  // Cherokee
      {u'\uAB70', u'\u13A0'},
      {u'\u2C30', u'\u2C00'},  // Glagolitic
      {u'\u1E01', u'\u1E00'},  // Latin Extended Additional
      {u'\u0180', u'\u0243'},  // Latin Extended-B
      {u'\u01C6', u'\u01C4'},  // DŽ in three cases
      {u'\u01C5', u'\u01C4'},
      {u'\u2170', u'\u2160'},  // Roman numerals
      {u'\u0450', u'\u0400'},
      {u'\u04CF', u'\u04C0'},  // Cyrillic palochka
      {u'\u1F00', u'\u1F08'},  // Greek Extended
      {u'\uA641', u'\uA640'},  // Cyrillic Extended-B
      {u'\u00B5', u'\u039C'},  // the micro sign goes with Greek mu
      {u'\u0131', u'I'},        // dotless i upcases to I
  };
  for (const auto& [lower, upper] : same_letter) {
    EXPECT_EQ(fold_case(lower), upper) << std::hex << lower;
    EXPECT_EQ(fold_case(upper), upper) << std::hex << upper;
  }
}

TEST(FoldCase, LeavesApartWhatUpcasingKeepsApart) {
  // Each pair stays two different units after folding: upper-case letters without a lower
  // case in the pair, look-alikes from other scripts, and the halves of surrogate pairs, which
  // never fold (Deseret, U+10400 and U+10428, are one case pair outside the BMP).
  const std::pair<char16_t, char16_t> different[] = {
      {u'\u0130', u'i'},        // I with dot above
      {u'\u0130', u'I'},
      {u'\u212A', u'K'},        // Kelvin sign
      {u'\u212B', u'\u00C5'},   // Angstrom sign
      {u'\u00DF', u'\u1E9E'},   // sharp s and its capital
      {u'\u0430', u'a'},        // Cyrillic and Latin a
      {u'\u03BF', u'o'},        // Greek omicron and Latin o
      {char16_t{0xDC28}, char16_t{0xDC00}},   // Deseret's low surrogates
      {u'\u00F7', u'\u00D7'},   // division and multiplication signs
  };
  for (const auto& [one, other] : different)
    EXPECT_NE(fold_case(one), fold_case(other)) << std::hex << one << " " << other;
  for (const char16_t unit : {u'\u00F7', u'\u00D7', u'\u0130', u'1', u'_', u'\u4E2D', char16_t{0xD801}, char16_t{0xDC28}, u'\uFFFF'})
    EXPECT_EQ(fold_case(unit), unit) << std::hex << unit;
}

TEST(FoldCase, EveryUnitFoldsToAUnitThatStaysPut) {
  // Upcasing twice changes nothing, and no unit folds onto a surrogate or out of one.
  for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const char16_t folded = fold_case(static_cast<char16_t>(unit));
    ASSERT_EQ(fold_case(folded), folded) << std::hex << unit;
    const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
    ASSERT_EQ(surrogate, folded >= 0xD800 && folded <= 0xDFFF) << std::hex << unit;
    if (surrogate) ASSERT_EQ(folded, unit);
  }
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
      {{u"data", u"DATA\\x"}, "'data' and 'DATA' differ only in case"},
      {{u"\u00E9t\u00E9", u"\u00C9T\u00C9"}, "differ only in case"},
      {{u"\uFF41.txt", u"\uFF21.TXT"}, "differ only in case"},
      {{u"\u0561\\x", u"\u0531\\y"}, "differ only in case"},
      {{u"\U00010428.txt", u"\U00010400.txt"}, nullptr},  // Windows does not fold Deseret
      {{u"K.txt", u"\u212A.txt"}, nullptr},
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
