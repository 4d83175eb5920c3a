#include "answers.h"

#include "stream.h"

namespace junkmill {
namespace {

// The C locale's whitespace, spelled out so that no locale can change it.
bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int skip_space(Input& in) {
  int c = in.next();
  while (is_space(c)) c = in.next();
  return c;
}

// Tells why no answer began where the input gave EOF: the read failed, or the
// input ended.
Answer end_of(const Input& in) {
  return in.failed() ? Answer::unreadable : Answer::input_ended;
}

}  // namespace

int Input::read_from_stream() {
  const int c = read_byte(stream_, error_);
  if (c == EOF) {
    if (!failed()) ended_ = true;
    return c;
  }
  ++read_;
  if (c == '\n') {
    if (typed_from_ == unknown) {
      typed_from_ = read_ + waiting_;
    } else if (read_ > typed_from_) {
      line_ended_since_prompt_ = true;
    }
  }
  at_line_start_ = c == '\n';
  return c;
}

int Input::skip_byte_order_mark() {
  static constexpr int mark[] = {0xEF, 0xBB, 0xBF};
  int c = read_from_stream();
  int matched = 0;
  while (c == mark[matched]) {
    if (++matched == 3) return read_from_stream();
    c = read_from_stream();
  }
  // The bytes are not a mark. Those that matched start the answer, so they
  // are held back to be given first.
  for (int i = 0; i < matched; ++i) held_[i] = mark[i];
  held_[matched] = c;
  held_count_ = matched + 1;
  return next();
}

void Input::prompt_shown(std::size_t waiting, bool by_lines) {
  waiting_ = waiting;
  typed_from_ = at_line_start_ || !by_lines ? read_ + waiting : unknown;
  line_ended_since_prompt_ = false;
}

void Input::read_shown_rest_of_line(std::size_t count) {
  for (; count > 0 && !at_line_start_ && !failed() && !ended_; --count) {
    (void)read_from_stream();
  }
}

int Input::next() {
  if (held_at_ < held_count_) return held_[held_at_++];
  if (at_start_) {
    at_start_ = false;
    return skip_byte_order_mark();
  }
  // A failed read ends the input for good. Reading on could lose the place in
  // the answer.
  if (failed()) return EOF;
  return read_from_stream();
}

Answer read_name(Input& in, NameBuffer& name) {
  int c = skip_space(in);
  if (c == EOF) return end_of(in);
  int length = 0;
  for (; c != EOF && !is_space(c); c = in.next()) {
    if (c == '\0') return Answer::name_has_nul;
    if (length == max_name_length) return Answer::name_too_long;
    name[length++] = static_cast<char>(c);
  }
  name[length] = '\0';
  // A name that ends at the end of input is whole. A name cut short by a
  // failed read is not.
  return in.failed() ? Answer::unreadable : Answer::given;
}

Answer read_count(Input& in, std::int16_t& count) {
  int c = skip_space(in);
  if (c == EOF) return end_of(in);
  const bool negative = c == '-';
  if (c == '+' || c == '-') c = in.next();
  if (!is_digit(c)) {
    return in.failed() ? Answer::unreadable : Answer::not_a_number;
  }
  // The magnitude stops growing once it is past every value in range. So any
  // number of digits can be read without overflow.
  long magnitude = 0;
  for (; is_digit(c); c = in.next()) {
    if (magnitude <= 32768) magnitude = magnitude * 10 + (c - '0');
  }
  if (in.failed()) return Answer::unreadable;
  const long value = negative ? -magnitude : magnitude;
  if (value < INT16_MIN || value > INT16_MAX) return Answer::out_of_range;
  count = static_cast<std::int16_t>(value);
  return Answer::given;
}

}  // namespace junkmill
