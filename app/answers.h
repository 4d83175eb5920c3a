// Reading the two answers of the dialogue: a file name and a fill count.
#ifndef JUNKMILL_ANSWERS_H
#define JUNKMILL_ANSWERS_H

#include <cstdint>
#include <cstdio>

#include "name_limit.h"

namespace junkmill {

enum class Answer {
  given,
  input_ended,    // end of input before the answer began
  unreadable,     // the read itself failed; Input::error tells why
  name_has_nul,   // no file can be named by it
  name_too_long,  // longer than max_name_length bytes
  not_a_number,   // no digit where the count should start
  out_of_range,   // a count outside -32768 to 32767
};

// The bytes of the answers, one at a time. A UTF-8 byte-order mark at the
// very start is no part of them: editors put one before the first answer.
class Input {
 public:
  explicit Input(std::FILE* stream) : stream_(stream) {}

  // The next byte, or EOF at the end of input or when a read failed.
  int next();
  bool failed() const { return error_ != 0; }
  int error() const { return error_; }   // errno's value for the failed read
  bool ended() const { return ended_; }  // the end of input was reached
  // Marks where a prompt was shown, for the question below.
  void prompt_shown();
  // Whether Enter, typed at a terminal, has moved the cursor off the prompt:
  // a line begun since was read to its end, or is still being read.
  bool entered_since_prompt() const {
    return line_ended_since_prompt_ || (line_begun_since_prompt_ && !ended_);
  }

 private:
  int take();
  int read_from_stream();
  int skip_byte_order_mark();

  std::FILE* stream_;
  bool at_start_ = true;
  int held_[3] = {};  // bytes read while looking for the mark, still to give
  int held_count_ = 0;
  int held_at_ = 0;
  int error_ = 0;
  bool ended_ = false;
  bool at_line_start_ = true;
  bool line_begun_since_prompt_ = false;  // a byte of a line begun since
  bool line_ended_since_prompt_ = false;  // such a line given to its end
};

// The room for a name and its NUL, as a type, so that no smaller buffer can
// be passed for one.
using NameBuffer = char[max_name_length + 1];

// Skips whitespace, including empty lines, and takes the characters up to the
// next whitespace or the end of input into name, NUL-terminated. A longer
// token than max_name_length is refused as soon as it passes the limit, so
// its length costs no memory.
Answer read_name(Input& in, NameBuffer& name);

// Skips whitespace, then takes one optional sign and decimal digits; reading
// stops at the first other character, so "12abc" gives 12 and "0x10" gives 0.
Answer read_count(Input& in, std::int16_t& count);

}  // namespace junkmill

#endif
