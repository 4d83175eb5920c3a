#include "random_source.h"

#include "junkmill.h"

namespace junkmill {
namespace {

std::uint32_t random_state = 1;

}  // namespace

void srand(std::uint16_t seed) { random_state = seed; }

int rand() {
  random_state = random_state * 22695477U + 1U;
  return static_cast<int>((random_state >> 16) & 0x7FFFU);
}

void draw_letters(char* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    out[i] = letters[rand() % letter_count][0];
}

}  // namespace junkmill
