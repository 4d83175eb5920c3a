// The character source: a 32-bit linear congruential generator with one
// program-wide state, and the draw that turns its values into letters.
#ifndef JUNKMILL_RANDOM_SOURCE_H
#define JUNKMILL_RANDOM_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <ctime>

// Namespaced so that these never stand in for the C library's srand and rand.
namespace junkmill {

// The seed of a run started at calendar time t (seconds since 1970): only
// its low 16 bits, so runs 65536 seconds apart draw the same characters.
std::uint16_t seed_for(std::time_t t);

// Starts the sequence over from seed; the upper 16 bits of the state are zero.
void srand(std::uint16_t seed);

// Steps the state (state * 22695477 + 1, modulo 2^32) and returns its bits
// 16 to 30, a value from 0 to 32767.
int rand();

// Fills out with count characters: letters[rand() % 63] for each, in order.
void draw_letters(char* out, std::size_t count);

}  // namespace junkmill

#endif
