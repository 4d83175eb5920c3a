#include "piped_input_win32.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

namespace junkmill {
namespace {

StreamReads system_reads;

}  // namespace

int StreamReads::read(std::FILE* stream, int& error) {
  const int c = std::getc(stream);
  if (c == EOF && std::ferror(stream)) error = errno;
  return c;
}

PipedInput::PipedInput() : reads_(&system_reads) {}

void PipedInput::start(std::FILE* stream) {
  (void)_setmode(_fileno(stream), _O_BINARY);
  *this = PipedInput(*reads_);
}

int PipedInput::next(std::FILE* stream, int& error) {
  if (at_ == count_ && !refill(stream, error)) return EOF;
  return static_cast<unsigned char>(bytes_[at_++]);
}

// Reads the first bytes, which are the mark or the start of the answers.
void PipedInput::find_order(std::FILE* stream, int& error) {
  order_ = Order::bytes;
  const int first = reads_->read(stream, error);
  if (first == EOF) return;
  give(static_cast<char>(first));
  if (first != 0xFF && first != 0xFE) return;
  const int second = reads_->read(stream, error);
  if (second == EOF) return;
  if (second == (first ^ 0x01)) {  // FF FE or FE FF
    order_ = first == 0xFF ? Order::little_endian : Order::big_endian;
    count_ = 0;
  } else {
    give(static_cast<char>(second));
  }
}

// The next UTF-16 unit, or -1 at the end of input or on a failed read. Half
// a unit at the end is no character.
int PipedInput::unit(std::FILE* stream, int& error) {
  const int first = reads_->read(stream, error);
  if (first == EOF) return -1;
  const int second = reads_->read(stream, error);
  if (second == EOF) {
    if (error == 0) error = EILSEQ;
    return -1;
  }
  return order_ == Order::little_endian ? first | second << 8
                                        : first << 8 | second;
}

// Takes the next character's UTF-8 bytes. False at the end or on a
// failure.
bool PipedInput::refill(std::FILE* stream, int& error) {
  count_ = 0;
  at_ = 0;
  if (order_ == Order::unknown) {
    find_order(stream, error);
    if (count_ > 0) return true;
  }
  if (order_ == Order::bytes) {
    const int c = reads_->read(stream, error);
    if (c == EOF) return false;
    give(static_cast<char>(c));
    return true;
  }
  const int first = unit(stream, error);
  if (first < 0) return false;
  wchar_t units[2] = {static_cast<wchar_t>(first)};
  int count = 1;
  if (IS_HIGH_SURROGATE(units[0])) {
    const int second = unit(stream, error);
    if (second >= 0) units[count++] = static_cast<wchar_t>(second);
  }
  // A lone half of a surrogate pair is no character.
  count_ = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units, count,
                               bytes_, sizeof bytes_, nullptr, nullptr);
  if (count_ > 0) return true;
  count_ = 0;
  if (error == 0) error = EILSEQ;
  return false;
}

}  // namespace junkmill
