#include "answers.h"

namespace junkmill {
namespace {

// The C locale's whitespace, spelled out so that no locale can change it.
bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int skip_space(std::FILE* in) {
  int c = std::getc(in);
  while (is_space(c)) c = std::getc(in);
  return c;
}

// What a getc that returned EOF meant.
Answer end_of(std::FILE* in) {
  return std::ferror(in) ? Answer::unreadable : Answer::input_ended;
}

}  // namespace

Answer read_name(std::FILE* in, char* name) {
  int c = skip_space(in);
  if (c == EOF) return end_of(in);
  int length = 0;
  for (; c != EOF && !is_space(c); c = std::getc(in)) {
    if (c == '\0') return Answer::name_has_nul;
    if (length == max_name_length) return Answer::name_too_long;
    name[length++] = static_cast<char>(c);
  }
  name[length] = '\0';
  // A token that ends at the end of input is whole; one cut short by a
  // failed read is not.
  return std::ferror(in) ? Answer::unreadable : Answer::given;
}

Answer read_count(std::FILE* in, std::int16_t& count) {
  int c = skip_space(in);
  if (c == EOF) return end_of(in);
  const bool negative = c == '-';
  if (c == '+' || c == '-') c = std::getc(in);
  if (!is_digit(c)) {
    return std::ferror(in) ? Answer::unreadable : Answer::not_a_number;
  }
  // Stops growing once past every magnitude in range, so that any number of
  // digits can be read without overflow.
  long magnitude = 0;
  for (; is_digit(c); c = std::getc(in)) {
    if (magnitude <= 32768) magnitude = magnitude * 10 + (c - '0');
  }
  if (std::ferror(in)) return Answer::unreadable;
  const long value = negative ? -magnitude : magnitude;
  if (value < INT16_MIN || value > INT16_MAX) return Answer::out_of_range;
  count = static_cast<std::int16_t>(value);
  return Answer::given;
}

}  // namespace junkmill
