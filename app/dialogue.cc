#include "dialogue.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "answers.h"
#include "messages.h"
#include "random_source.h"
#include "stream.h"

namespace junkmill {
namespace {

// Characters go to the file a block at a time, so memory stays the same
// whatever the count.
constexpr int block_size = 4096;

// The run's buffers are static rather than on the stack, so the program
// starts under a stack limit as small as any C program's.
NameBuffer name;
char block[block_size];
// The longest line shows a name whose every byte is a lone C1 control.
char line[4 * max_name_length + 128];

enum class Question { file_name, size };

bool say(const Console& console, const char* text) {
  return write_all(console.out, text, std::strlen(text));
}

char* append(char* at, const char* text) {
  while (*text != '\0') *at++ = *text++;
  return at;
}

char* append_number(char* at, int number) {
  if (number < 0) *at++ = '-';
  unsigned magnitude = number < 0 ? 0U - static_cast<unsigned>(number)
                                  : static_cast<unsigned>(number);
  char digits[8];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) *at++ = digits[--count];
  return at;
}

// One line on standard error, begun with a space: the message, then the
// file's name and the reason where there are such. If that line cannot be
// written either, the exit status still tells.
void complain(const Console& console, const char* message,
              const char* file_name = nullptr, const char* reason = nullptr,
              const char* ending = "") {
  char* end = append(line, " ");
  end = append(end, message);
  if (file_name != nullptr) end = append_visible(append(end, " "), file_name);
  if (reason != nullptr) end = append(append(end, ": "), reason);
  end = append(append(end, ending), "\n");
  (void)write_all(console.err, line, static_cast<std::size_t>(end - line));
}

class WaitingLine final : public WaitNotice {
 public:
  WaitingLine(const Console& console, const char* file_name)
      : console_(console), file_name_(file_name) {}
  void waiting() const override {
    complain(console_, text::waiting_for_file, file_name_, nullptr,
             text::waiting_dots);
  }

 private:
  const Console& console_;
  const char* file_name_;
};

// The report_ functions and refuse write the one line of a failed run and
// return its exit status.
int report_output_failure(const Console& console) {
  complain(console, text::cannot_write_output, nullptr, std::strerror(errno));
  return EXIT_FAILURE;
}

void explain_refusal(const Console& console, const Input& in, Answer answer,
                     Question asked) {
  switch (answer) {
    case Answer::given:
      break;
    case Answer::input_ended:
      complain(console, asked == Question::size
                            ? text::input_ended_before_size
                            : text::input_ended_before_name);
      break;
    case Answer::unreadable:
      complain(console, text::cannot_read_input, nullptr,
               std::strerror(in.error()));
      break;
    case Answer::name_has_nul:
      complain(console, text::name_has_nul);
      break;
    case Answer::name_too_long: {
      char message[64];
      char* end = append_number(append(message, text::name_longer_than),
                                max_name_length);
      *append(end, text::name_limit_unit) = '\0';
      complain(console, message);
      break;
    }
    case Answer::not_a_number:
      complain(console, text::size_not_a_number, nullptr, text::size_range);
      break;
    case Answer::out_of_range:
      complain(console, text::size_out_of_range, nullptr, text::size_range);
      break;
  }
}

int refuse(const Console& console, const Input& in, Answer answer,
           Question asked) {
  // At a terminal the cursor stays after the prompt unless Enter was typed
  // there, whose echo moved it: a line begun after the prompt was read to
  // its line feed (an empty line; Ctrl+Z and Enter on Windows), or is still
  // being read and so was sent by Enter (the rest of "abc" and Enter). Not
  // so when the answer came from the rest of an earlier line ("a.txt 40000"
  // at the first prompt), when the input ended (Ctrl-D), or when the input
  // is not typed and so not echoed. Then the message gets a line of its own.
  const bool entered = in.line_ended_since_prompt() ||
                       (in.line_begun_since_prompt() && !in.ended());
  if (!(entered && is_terminal(console.in)) && is_terminal(console.out)) {
    (void)say(console, "\n");
  }
  explain_refusal(console, in, answer, asked);
  return EXIT_FAILURE;
}

// The announcement, built whole so that it reaches the console in one write,
// without printf's formatting machinery.
bool announce(const Console& console, const char* file_name, int size) {
  char* end = append(line, text::creating);
  end = append_visible(end, file_name);
  end = append(end, text::with);
  end = append_number(end, size);
  end = append(end, text::bytes);
  return write_all(console.out, line, static_cast<std::size_t>(end - line));
}

// Writes count characters; false with errno set when a write fails.
bool fill(std::FILE* file, int count) {
  while (count > 0) {
    const int length = count < block_size ? count : block_size;
    draw_letters(block, static_cast<std::size_t>(length));
    if (!write_all(file, block, static_cast<std::size_t>(length))) {
      return false;
    }
    count -= length;
  }
  return true;
}

const char* reason_not_created(int error) {
  switch (error) {
    case error_standard_output_file:
      return text::file_is_standard_output;
    case error_standard_error_file:
      return text::file_is_standard_error;
    case error_standard_input_file:
      return text::file_is_standard_input;
    case error_name_would_change:
      return text::name_would_change;
    default:
      return std::strerror(error);
  }
}

int report_create_failure(const Console& console, const char* file_name,
                          int error) {
  complain(console, text::cannot_create, file_name, reason_not_created(error));
  return EXIT_FAILURE;
}

int report_write_failure(const Console& console, const char* file_name,
                         int error) {
  complain(console, text::cannot_write, file_name, std::strerror(error));
  return EXIT_FAILURE;
}

// The length of the valid UTF-8 sequence that starts at text, or 0 when
// there is none there. Valid as Unicode defines it: the shortest form, no
// surrogate (U+D800 to U+DFFF) and nothing past U+10FFFF. ASCII is left to
// the caller.
int utf8_length(const unsigned char* text) {
  const unsigned char lead = text[0];
  unsigned char low = 0x80;  // the second byte's range
  unsigned char high = 0xBF;
  int length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // else overlong
    if (lead == 0xED) high = 0x9F;  // else a surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // else overlong
    if (lead == 0xF4) high = 0x8F;  // else past U+10FFFF
  } else {
    return 0;
  }
  if (text[1] < low || text[1] > high) return 0;
  // A NUL ends the check before the bytes after it are read.
  for (int i = 2; i < length; ++i) {
    if (text[i] < 0x80 || text[i] > 0xBF) return 0;
  }
  return length;
}

// 0x80 to 0x9F, the C1 controls, as M-^@ to M-^_.
char* append_c1_control(char* end, unsigned char code) {
  end = append(end, "M-^");
  *end++ = static_cast<char>((code - 0x80) ^ 0x40);
  return end;
}

}  // namespace

char* append_visible(char* end, const char* text) {
  for (const auto* at = reinterpret_cast<const unsigned char*>(text);
       *at != '\0';) {
    const int length = utf8_length(at);
    if (length == 2 && at[0] == 0xC2 && at[1] <= 0x9F) {
      end = append_c1_control(end, at[1]);  // a C1 control in UTF-8
      at += 2;
    } else if (length > 0) {
      for (const unsigned char* stop = at + length; at != stop; ++at) {
        *end++ = static_cast<char>(*at);
      }
    } else if (*at < 0x20 || *at == 0x7F) {
      *end++ = '^';
      *end++ = static_cast<char>(*at++ ^ 0x40);
    } else if (*at >= 0x80 && *at <= 0x9F) {
      end =
          append_c1_control(end, *at++);  // one byte that 8-bit terminals obey
    } else {
      *end++ = static_cast<char>(*at++);
    }
  }
  return end;
}

int run(const Console& console, const FileSystem& files) {
  if (!say(console, text::banner) || !say(console, text::file_prompt)) {
    return report_output_failure(console);
  }
  Input in(console.in);
  Answer answer = read_name(in, name);
  if (answer != Answer::given) {
    return refuse(console, in, answer, Question::file_name);
  }

  if (!say(console, text::size_prompt)) return report_output_failure(console);
  in.prompt_shown();
  std::int16_t size = 0;
  answer = read_count(in, size);
  if (answer != Answer::given) {
    return refuse(console, in, answer, Question::size);
  }

  if (!announce(console, name, size)) return report_output_failure(console);
  const Opened opened = files.create(name, WaitingLine(console, name));
  if (opened.file == nullptr) {
    return report_create_failure(console, name, opened.error);
  }
  // The block is the buffer: a second one in the stream would only copy it.
  (void)std::setvbuf(opened.file, nullptr, _IONBF, 0);
  const bool filled = fill(opened.file, size);
  const int fill_error = errno;
  const bool closed = std::fclose(opened.file) == 0;  // a close can fail too
  if (!filled || !closed) {
    return report_write_failure(console, name, filled ? errno : fill_error);
  }

  if (!say(console, text::done)) return report_output_failure(console);
  return EXIT_SUCCESS;
}

}  // namespace junkmill
