#include "random_source.h"

#include "junkmill.h"

namespace junkmill {
namespace {

constexpr std::uint32_t multiplier = 22695477U;
constexpr std::uint32_t increment = 1U;

std::uint32_t random_state = 1;

// A jump takes k steps of the generator at once. Applying state * m + c k
// times is again one multiply and one add, only with other constants.
struct Jump {
  std::uint32_t multiplier;
  std::uint32_t increment;
};

std::uint32_t advance(std::uint32_t state, Jump jump) {
  return state * jump.multiplier + jump.increment;
}

std::uint32_t step(std::uint32_t state) {
  return advance(state, {multiplier, increment});
}

constexpr Jump jump_of(int steps) {
  Jump jump{1U, 0U};
  for (int i = 0; i < steps; ++i) {
    jump = {jump.multiplier * multiplier,
            jump.increment * multiplier + increment};
  }
  return jump;
}

// Returns the table's character for an index. It computes the character
// instead of looking it up, because vector code can add but cannot index a
// table. The table holds four runs (a-z, A-Z, 0-9 and the space), and each
// character is its run's first character plus its offset in the run. The
// static_assert below checks the result against the table.
constexpr char letter_at(std::uint8_t index) {
  return static_cast<char>(index + 'a' - (index >= 26 ? 'a' - 'A' + 26 : 0) -
                           (index >= 52 ? 'A' + 26 - '0' : 0) -
                           (index >= 62 ? '0' + 10 - ' ' : 0));
}

constexpr bool letter_at_matches_table() {
  for (int i = 0; i < letter_count; ++i) {
    if (letter_at(static_cast<std::uint8_t>(i)) != letters[i][0]) return false;
  }
  return true;
}
static_assert(letter_at_matches_table());

// Returns the value that rand gives for the state a step has just made: the
// state's bits 16 to 30. The value stays in 16 bits on purpose. The compiler
// turns a remainder by 63 of a 16-bit value into vector multiplies, but that
// of a wider value into slow scalar code.
std::uint16_t value_bits(std::uint32_t state) {
  return static_cast<std::uint16_t>(state >> 16) & 0x7FFFU;
}

std::uint8_t index_of(std::uint16_t value) {
  return static_cast<std::uint8_t>(value % letter_count);
}

// The fill runs 32 copies of the generator side by side. Lane j is j steps
// ahead of lane 0, and each lane moves 32 steps at a time. Together the lanes
// give the same values, in the same order, as one generator stepped once per
// byte. Their arithmetic fits in vector registers.
constexpr int lanes = 32;
constexpr Jump lane_jump = jump_of(lanes);

}  // namespace

std::uint16_t seed_for(std::time_t t) {
  return static_cast<std::uint16_t>(t & 0xFFFF);
}

void srand(std::uint16_t seed) { random_state = seed; }

int rand() {
  random_state = step(random_state);
  return value_bits(random_state);
}

// On x86-64 the compiler also makes an AVX2 copy, which runs on processors
// that have AVX2.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void draw_letters(char* out, std::size_t count) {
  // Lane j holds the state after j + 1 more steps.
  std::uint32_t lane[lanes];
  lane[0] = step(random_state);
  for (int j = 1; j < lanes; ++j) lane[j] = step(lane[j - 1]);

  std::uint32_t last = random_state;  // the state after the latest draw
  for (; count >= lanes; count -= lanes, out += lanes) {
    last = lane[lanes - 1];
    // Three loops each make one array: the values, the indices and the
    // characters. The compiler vectorises such simple loops better than one
    // loop that does all three.
    std::uint16_t value[lanes];
    for (int j = 0; j < lanes; ++j) {
      value[j] = value_bits(lane[j]);
      lane[j] = advance(lane[j], lane_jump);
    }
    std::uint8_t index[lanes];
    for (int j = 0; j < lanes; ++j) index[j] = index_of(value[j]);
    for (int j = 0; j < lanes; ++j) out[j] = letter_at(index[j]);
  }
  for (std::size_t j = 0; j < count; ++j) {
    out[j] = letter_at(index_of(value_bits(lane[j])));
    last = lane[j];
  }
  random_state = last;
}

}  // namespace junkmill
