/*
 * Appends text and numbers through add(char), the one place that checks the buffer's room.
 */
#include "line.h"

namespace junkmill {

Line& Line::add(char c) {
  if (size_ < room_) buffer_[size_++] = c;
  return *this;
}

Line& Line::add(const char* text) {
  while (*text != '\0') add(*text++);
  return *this;
}

Line& Line::add_number(int number) {
  if (number < 0) add('-');
  // Unsigned negation avoids overflow: -2147483648 gives 2147483648, whose ten digits fill the
  // array.
  unsigned magnitude = number < 0 ? 0U - static_cast<unsigned>(number)
                                  : static_cast<unsigned>(number);
  char digits[10];
  int count = 0;
  // Runs once even for 0, so it gets its digit.
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) add(digits[--count]);
  return *this;
}

}  // namespace junkmill
