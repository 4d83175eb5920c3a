// A console line built in a buffer of fixed size, so that the program needs
// neither printf nor the heap to show a message. Text past the buffer's room
// is cut off, never written beyond it; the dialogue's room is made to hold
// its longest line, so none of its lines is cut.
#ifndef JUNKMILL_LINE_H
#define JUNKMILL_LINE_H

#include <cstddef>

#include "character.h"

namespace junkmill {

class Line {
 public:
  template <std::size_t room>
  explicit Line(char (&buffer)[room]) : buffer_(buffer), room_(room) {}

  Line& add(char c);
  Line& add(const char* text);
  Line& add_number(int number);

  const char* data() const { return buffer_; }
  std::size_t size() const { return size_; }

  // How the line's bytes are read where they must become characters, as
  // at a Windows console: as the name it shows is read, since the line
  // holds that name's bytes as they came. The rest of a line is ASCII.
  Encoding encoding() const { return encoding_; }
  void set_encoding(Encoding encoding) { encoding_ = encoding; }

 private:
  char* buffer_;
  std::size_t room_;
  std::size_t size_ = 0;
  Encoding encoding_ = Encoding::utf8;
};

}  // namespace junkmill

#endif
