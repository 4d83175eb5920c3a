// Each copy of the fill that the program may run, called by its own name:
// the choice at run time takes only the one this processor can run, so a
// copy it never chooses would otherwise go untested here, and a build that
// lost the plain copy would pass here and die on an older processor.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/test_support.h"

// The fill's source, built into this test alone, where its copies' local
// names can be called.
#include "random_source.cc"  // NOLINT(bugprone-suspicious-include)

#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__)
namespace junkmill::testing {

Draw draw_default __asm__("_ZN8junkmill12draw_lettersEPcm.default");
Draw draw_avx2 __asm__("_ZN8junkmill12draw_lettersEPcm.avx2");

namespace {

// What draw gives from seed, in uneven pieces.
std::string drawn_by(Draw* draw, std::uint16_t seed) {
  srand(seed);
  return drawn_in_uneven_pieces(draw, 100000);
}

TEST(DrawCopies, EachCopyDrawsAsDefined) {
  const struct {
    const char* copy;
    Draw* draw;
    bool runs_here;
  } copies[] = {
      {"default", draw_default, true},
      {"avx2", draw_avx2, __builtin_cpu_supports("avx2") != 0},
  };
  for (const auto& c : copies) {
    // Where a copy cannot run, the choice never takes it either.
    if (!c.runs_here) continue;
    SCOPED_TRACE(c.copy);
    for (const std::uint16_t seed : {0, 1, 63, 31337, 65535}) {
      EXPECT_EQ(first_difference(reference_letters(seed, 100000),
                                 drawn_by(c.draw, seed)),
                "")
          << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace junkmill::testing
#endif
