#include "random_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <map>
#include <string>

#include "junkmill.h"
#include "support/test_support.h"

namespace junkmill {
namespace {

// The 63 characters in table order, typed out apart from the program's.
constexpr char table[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";

struct Vector {
  std::uint16_t seed;
  std::array<int, 3> values;
  const char* picks;
};

TEST(RandomSource, KnownSeedsGiveTheirSequences) {
  const Vector vectors[] = {
      {0, {0, 346, 130}, "aFe"},
      {1, {346, 130, 10982}, "Feu"},  // seed 0 moved on by one step
      {12345, {15301, 24996, 10921}, "3Ww"},
      {65535, {19674, 22826, 13739}, "suf"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.seed);
    srand(v.seed);
    std::string picks;
    for (int expected : v.values) {
      const int value = rand();
      EXPECT_EQ(value, expected);
      picks += table[value % 63];
    }
    EXPECT_EQ(picks, v.picks);
  }
}

TEST(RandomSource, SeedZeroSpellsItsFirstTwelvePicks) {
  srand(0);
  char picks[12];
  draw_letters(picks, sizeof picks);
  EXPECT_EQ(std::string(picks, sizeof picks), "aFeutb9s0qe6");
}

TEST(RandomSource, SeedIsTheLowSixteenBitsOfTheTime) {
  const struct {
    std::time_t time;
    std::uint16_t seed;
  } cases[] = {
      {0, 0},
      {0x7FFF, 0x7FFF},  // bit 15 clear
      {0x8000, 0x8000},  // bit 15 set
      {0xFFFF, 0xFFFF},
      {0x10000, 0},  // 65536 seconds on, the seeds come round again
      {0x10001, 1},
      {1798400000, 1798400000 % 65536},  // a day in 2026, bit 15 clear
      {1798416000, 1798416000 % 65536},  // later that day, bit 15 set
  };
  for (const auto& c : cases) {
    EXPECT_EQ(seed_for(c.time), c.seed) << "at time " << c.time;
  }
}

TEST(RandomSource, TimeAfter2038HasItsOwnSeed) {
  // Past what a 32-bit time_t holds; there the C library gives -1 for it, as
  // the clock would, and every run would get the same seed.
  std::tm when{};
  when.tm_year = 2040 - 1900;
  when.tm_mday = 1;
#ifdef _WIN32
  const std::time_t t = _mkgmtime(&when);
#else
  const std::time_t t = timegm(&when);
#endif
  EXPECT_EQ(seed_for(t), 2208988800 % 65536)
      << "1 January 2040 UTC is time " << t << " here";
}

TEST(RandomSource, DrawingNothingLeavesTheStateAlone) {
  srand(4242);
  const int first = rand();
  srand(4242);
  char unused = 'x';
  draw_letters(&unused, 0);
  EXPECT_EQ(unused, 'x');
  EXPECT_EQ(rand(), first);
}

TEST(RandomSource, ReseedingStartsTheSequenceOver) {
  srand(777);
  const int first = rand();
  rand();
  srand(777);
  EXPECT_EQ(rand(), first);
}

TEST(RandomSource, DrawsMatchTheStepByStepDefinition) {
  for (const std::uint16_t seed : {0, 1, 2, 63, 4096, 31337, 65535}) {
    SCOPED_TRACE(seed);
    srand(seed);
    EXPECT_EQ(testing::first_difference(
                  testing::reference_letters(seed, 100000),
                  testing::drawn_in_uneven_pieces(draw_letters, 100000)),
              "");
  }
}

TEST(RandomSource, EverySeedDrawsAsDefined) {
  // The generator restated: the state starts as the seed; each step makes
  // it state * 22695477 + 1 modulo 2^32 and gives its bits 16 to 30, whose
  // remainder by 63 picks the character. A hundred draws cross the lanes'
  // block boundaries and leave a tail.
  const auto step = [](std::uint32_t& state) {
    state = state * 22695477U + 1U;
    return static_cast<int>(state >> 16 & 0x7FFF);
  };
  for (std::uint32_t seed = 0; seed <= 0xFFFF; ++seed) {
    std::uint32_t state = seed;
    std::string expected(100, '\0');
    std::generate(expected.begin(), expected.end(),
                  [&state, &step] { return table[step(state) % 63]; });
    srand(static_cast<std::uint16_t>(seed));
    std::uint32_t first = seed;
    ASSERT_EQ(rand(), step(first)) << "the first value of seed " << seed;
    srand(static_cast<std::uint16_t>(seed));
    char drawn[100];
    draw_letters(drawn, sizeof drawn);
    ASSERT_EQ(testing::first_difference(expected, std::string(drawn, 100)), "")
        << "seed " << seed;
    // The state moved on by exactly one step per character drawn.
    ASSERT_EQ(rand(), step(state))
        << "the value after seed " << seed << "'s hundred characters";
  }
}

TEST(RandomSource, HoldsTheSixtyThreeCharactersInOrder) {
  std::string in_program;
  for (const auto& entry : letters) {
    EXPECT_EQ(entry[1], '\0');  // one character each
    in_program += entry[0];
  }
  EXPECT_EQ(in_program, table);
}

TEST(RandomSource, ModuloFavoursTheFirstEightIndices) {
  // 32768 = 63 * 520 + 8: a to h come from one value more than the rest.
  std::map<char, int> hits;
  for (int value = 0; value <= 32767; ++value) {
    ++hits[letters[value % letter_count][0]];
  }
  ASSERT_EQ(hits.size(), 63U);
  for (const auto& [letter, count] : hits) {
    EXPECT_EQ(count, letter >= 'a' && letter <= 'h' ? 521 : 520) << letter;
  }
}

}  // namespace
}  // namespace junkmill
