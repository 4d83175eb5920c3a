// Reading the two answers of the dialogue: a file name and a fill count.
#ifndef JUNKMILL_ANSWERS_H
#define JUNKMILL_ANSWERS_H

#include <climits>
#include <cstdint>
#include <cstdio>

namespace junkmill {

#ifdef PATH_MAX
inline constexpr int max_name_length = PATH_MAX - 1;  // PATH_MAX counts the NUL
#else
inline constexpr int max_name_length = 4095;
#endif

enum class Answer {
  given,
  input_ended,    // end of input before the answer began
  unreadable,     // the read itself failed; errno tells why
  name_has_nul,   // no file can be named by it
  name_too_long,  // longer than max_name_length bytes
  not_a_number,   // no digit where the count should start
  out_of_range,   // a count outside -32768 to 32767
};

// Skips whitespace, including empty lines, and takes the characters up to the
// next whitespace or the end of input into name, NUL-terminated. name holds
// max_name_length + 1 bytes; a longer token is refused as soon as it passes
// the limit, so its length costs no memory.
Answer read_name(std::FILE* in, char* name);

// Skips whitespace, then takes one optional sign and decimal digits; reading
// stops at the first other character, so "12abc" gives 12 and "0x10" gives 0.
Answer read_count(std::FILE* in, std::int16_t& count);

}  // namespace junkmill

#endif
