// Windows: answers piped or redirected from a file. They are read in
// binary, since the C library's text mode would end them at a byte 0x1A; a
// carriage return is whitespace to the readers all the same. Answers that
// begin with a UTF-16 byte-order mark, as Windows PowerShell 5.1 saves
// text, are read as UTF-16 and given as UTF-8. Other answers are given as
// the bytes they are.
#ifndef JUNKMILL_PIPED_INPUT_WIN32_H
#define JUNKMILL_PIPED_INPUT_WIN32_H

#include <cstdio>

namespace junkmill {

// The stream's bytes one at a time, through the C library. Tests replace it
// to fail a read where no real pipe fails on demand.
class StreamReads {
 public:
  virtual ~StreamReads() = default;
  // The next byte, or EOF: at the end of input, or when the read failed,
  // with error set to errno's reason.
  virtual int read(std::FILE* stream, int& error);
};

class PipedInput {
 public:
  PipedInput();  // reads through the C library
  explicit PipedInput(StreamReads& reads) : reads_(&reads) {}
  // Sets the stream to binary and forgets any stream read before.
  void start(std::FILE* stream);
  // The next byte, or EOF: at the end of input, or when a read failed or
  // the UTF-16 holds half a character, with error set.
  int next(std::FILE* stream, int& error);

 private:
  enum class Order { unknown, bytes, little_endian, big_endian };

  void find_order(std::FILE* stream, int& error);
  int unit(std::FILE* stream, int& error);
  bool refill(std::FILE* stream, int& error);
  void give(char byte) { bytes_[count_++] = byte; }

  StreamReads* reads_;
  Order order_ = Order::unknown;
  char bytes_[4] = {};  // one character's UTF-8
  int count_ = 0;
  int at_ = 0;
};

}  // namespace junkmill

#endif
