// The character source. A 32-bit linear congruential generator keeps one
// state for the whole program, and draw_letters turns its values into letters.
#ifndef JUNKMILL_RANDOM_SOURCE_H
#define JUNKMILL_RANDOM_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <ctime>

// The namespace keeps these apart from the C library's srand and rand.
namespace junkmill {

// Returns the seed for a run started at calendar time t, in seconds since
// 1970. The seed is t's low 16 bits, so runs 65536 seconds apart draw the same
// characters.
std::uint16_t seed_for(std::time_t t);

// Starts the sequence over from seed. The state's upper 16 bits become zero.
void srand(std::uint16_t seed);

// Steps the state (state * 22695477 + 1, modulo 2^32) and returns its bits
// 16 to 30, a value from 0 to 32767.
int rand();

// Writes count characters to out. Each one is letters[rand() % 63], in order.
void draw_letters(char* out, std::size_t count);

}  // namespace junkmill

#endif
