// The values that {RANDOM}, {TIME_US} and {TIME} generate when their variable is not set:
// the pure random text functions, and the expansion exporting what it generated.
#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "paths/path_spec.h"
#include "text/random_text.h"
#include "process_runner.h"
#include "win_override.h"
#include "zobrin_variables.h"

namespace {

using bytes = std::vector<unsigned char>;

bytes random_bytes_from(std::uint32_t seed) {
  bytes kept(random_byte_count);
  random_bytes(seed, kept.data());
  return kept;
}

std::wstring encoded(const bytes& kept) {
  wchar_t text[random_text_length + 1];
  std::wmemset(text, L'#', random_text_length + 1);
  encode_random_text(kept.data(), text);
  return text;
}

TEST(RandomText, SeedOneGivesTheKnownBytesAndText) {
  const bytes kept = random_bytes_from(1);
  EXPECT_EQ(kept, (bytes{0x21, 0x01, 0xC5, 0x4F, 0xD1, 0xD0, 0x1A, 0xB2}));
  EXPECT_EQ(encoded(kept), L"IQHFT9HQGrI");
}

struct encoding_case {
  bytes input;
  std::wstring text;
};

void PrintTo(const encoding_case& c, std::ostream* os) { *os << narrow(c.text); }

class RandomTextEncoding : public ::testing::TestWithParam<encoding_case> {};

// Each group of three bytes gives four characters, the last two bytes three; the patterns
// reach both ends of the alphabet and its two signs.
TEST_P(RandomTextEncoding, WritesBase64urlWithoutPadding) { EXPECT_EQ(encoded(GetParam().input), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Patterns, RandomTextEncoding,
    ::testing::Values(encoding_case{bytes(8, 0x00), L"AAAAAAAAAAA"},
                      encoding_case{bytes(8, 0xFF), L"__________8"},
                      encoding_case{bytes{0xFB, 0xEF, 0xBE, 0xFB, 0xEF, 0xBE, 0xFB, 0xEF}, L"----------8"},
                      encoding_case{bytes{0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92}, L"ABCDEFGHIJI"},
                      encoding_case{bytes{0xD3, 0x5D, 0xB7, 0xE3, 0x9E, 0xBB, 0xF3, 0xDF}, L"01234567898"}));

struct seed_case {
  std::uint64_t counter;
  std::uint64_t address;
  std::uint32_t process_id;
  std::uint32_t seed;
};

void PrintTo(const seed_case& c, std::ostream* os) { *os << "seed " << c.seed; }

class RandomTextSeed : public ::testing::TestWithParam<seed_case> {};

TEST_P(RandomTextSeed, FoldsCounterAddressAndProcessId) {
  EXPECT_EQ(random_seed(GetParam().counter, GetParam().address, GetParam().process_id), GetParam().seed);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RandomTextSeed,
    ::testing::Values(seed_case{0x1111111122222222u, 0x4444444488888888u, 0x0000FFFFu, 0xFFFF0000u},
                      seed_case{0x0000000100000000u, 0, 0, 1},            // only the high half counts
                      seed_case{0x12345678u, 0x0000000012345678u, 0, 1},  // folds to zero: becomes 1
                      seed_case{0xABCDu, 0, 0xABCDu, 1},                  // mixed with the id to zero
                      seed_case{0, 0, 0, 1}));

class GeneratedValues : public zobrin_variables_cleared {};

constexpr wchar_t random_alphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

TEST_F(GeneratedValues, RandomIsDrawnOnceExportedAndReused) {
  wchar_t first[32];
  wchar_t second[32];
  ASSERT_TRUE(expand_path_spec(first, L"{RANDOM}", 32, {nullptr, nullptr}));
  const std::wstring text = first;
  EXPECT_EQ(text.size(), 11u);
  EXPECT_EQ(text.find_first_not_of(random_alphabet), std::wstring::npos) << narrow(text);
  EXPECT_EQ(read_variable(L"ZOBRIN_ONEFILE_RANDOM"), text);
  ASSERT_TRUE(expand_path_spec(second, L"{random}", 32, {nullptr, nullptr}));
  EXPECT_EQ(std::wstring(second), text);
}

// With the counter and the process id fixed, and the address of the variable the counter was
// read into seen by the fake, the generated text is known exactly.
TEST_F(GeneratedValues, RandomTextComesFromTheSeededBytes) {
  static std::uint64_t counter_address = 0;
  const auto counter = override_win(win.QueryPerformanceCounter, +[](LARGE_INTEGER* value) -> BOOL {
    value->QuadPart = 0x0123456789ABCDEFll;
    counter_address = reinterpret_cast<std::uintptr_t>(value);
    return TRUE;
  });
  const auto pid = override_win(win.GetCurrentProcessId, +[]() -> DWORD { return 4242; });
  wchar_t out[32];
  ASSERT_TRUE(expand_path_spec(out, L"{RANDOM}", 32, {nullptr, nullptr}));
  EXPECT_EQ(std::wstring(out), encoded(random_bytes_from(random_seed(0x0123456789ABCDEFull, counter_address, 4242))));
}

struct time_case {
  std::int64_t ticks;  // 100-nanosecond intervals since 1601
  std::wstring time_us;
};

void PrintTo(const time_case& c, std::ostream* os) { *os << c.ticks << " ticks"; }

class GeneratedTime : public ::testing::TestWithParam<time_case> {
 protected:
  void SetUp() override {
    clear_zobrin_variables();
    clock_reads = 0;
    now = GetParam().ticks;
  }
  void TearDown() override { clear_zobrin_variables(); }

  static inline std::int64_t now = 0;
  static inline int clock_reads = 0;
  scoped_win_override<decltype(win.GetSystemTimeAsFileTime)> clock_ =
      override_win(win.GetSystemTimeAsFileTime, +[](FILETIME* time) {
        ++clock_reads;
        time->dwLowDateTime = static_cast<DWORD>(now);
        time->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(now) >> 32);
      });
};

// {TIME_US} and {TIME} each read the clock themselves, and each exports what it inserted.
TEST_P(GeneratedTime, InsertsAndExportsMicrosecondsAndTicks) {
  wchar_t out[64];
  ASSERT_TRUE(expand_path_spec(out, L"{TIME_US}_{TIME}", 64, {nullptr, nullptr}));
  const std::wstring ticks = std::to_wstring(GetParam().ticks);
  EXPECT_EQ(std::wstring(out), GetParam().time_us + L"_" + ticks);
  EXPECT_EQ(read_variable(L"ZOBRIN_ONEFILE_TIME_US"), GetParam().time_us);
  EXPECT_EQ(read_variable(L"ZOBRIN_ONEFILE_START"), ticks);
  EXPECT_EQ(clock_reads, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Clock, GeneratedTime,
    ::testing::Values(time_case{133'000'000'000'004'567, L"000456"},  // 456 us and 7 ticks past a second
                      time_case{133'000'000'009'999'999, L"999999"},
                      time_case{133'000'000'000'000'009, L"000000"},
                      time_case{9, L"000000"},
                      time_case{123'456'789, L"345678"}));

// A generated value that does not fit ends the run like any other.
TEST_F(GeneratedValues, TimeUsWithoutRoomEndsSilently) {
  wchar_t out[6];
  EXPECT_SILENT_END(expand_path_spec(out, L"{TIME_US}", 6, {nullptr, nullptr}));
}

}  // namespace
