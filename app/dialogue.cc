#include "dialogue.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "answers.h"
#include "dialogue_seam.h"
#include "line.h"
#include "messages.h"
#include "random_source.h"
#include "stream.h"
#include "visible.h"

namespace junkmill {
namespace {

using text::Failure;

// Characters go to the file a block at a time, so memory stays the same
// whatever the count.
constexpr int block_size = 4096;

// The run's buffers are static rather than on the stack, so the program
// starts under a stack limit as small as any C program's.
NameBuffer name;
char block[block_size];

enum class Question { file_name, size };

constexpr std::size_t length_of(const char* text) {
  return std::char_traits<char>::length(text);
}

// The longest parts of a line: a failure's opening, a name with every byte
// in its widest visible form, and a number, the count or the name's limit.
constexpr std::size_t longest_opening() {
  std::size_t longest = 0;
  for (const char* opening : text::failure_openings) {
    if (length_of(opening) > longest) longest = length_of(opening);
  }
  return longest;
}
constexpr std::size_t longest_name_shown =
    static_cast<std::size_t>(max_visible_bytes) * max_name_length;
constexpr std::size_t longest_number = length_of("-2147483648");

// Room for the longest line, a failure about a file: a space, the opening,
// a space, the name, ": ", the reason and a line feed. A line without a
// name is shorter, and the other kinds are shown to fit too, so that Line
// never has to cut one.
constexpr std::size_t line_room = 1 + longest_opening() + 1 +
                                  longest_name_shown + 2 +
                                  text::max_reason_bytes + 1;
constexpr std::size_t longest_notice = 1 + length_of(text::waiting_for_file) +
                                       1 + longest_name_shown +
                                       length_of(text::waiting_dots) + 1;
constexpr std::size_t longest_limit_line = 1 + longest_opening() +
                                           longest_number +
                                           length_of(text::name_limit_unit) + 1;
constexpr std::size_t longest_announcement =
    length_of(text::creating) + longest_name_shown + length_of(text::with) +
    longest_number + length_of(text::bytes);
static_assert(longest_notice <= line_room, "the notice does not fit");
static_assert(longest_limit_line <= line_room, "the limit does not fit");
static_assert(longest_announcement <= line_room,
              "the announcement does not fit");

// What a failure's line gives after ": ": the run's own reason, whose length
// is checked when the program is built, or the system's for an error.
class Reason {
 public:
  template <std::size_t size>
  explicit constexpr Reason(const char (&own)[size]) : text_(own) {
    static_assert(size - 1 <= text::max_reason_bytes,
                  "a reason longer than the room a line keeps for it");
  }
  static Reason of_error(int error) {
    Reason reason;
    reason.text_ = std::strerror(error);
    return reason;
  }
  const char* text() const { return text_; }

 private:
  Reason() = default;
  const char* text_ = nullptr;
};

// A line begun in the one room every line is built in, static for the same
// reason as the buffers above. Only write_line begins one, and it writes
// the line before it returns, so two lines never share the room.
Line new_line() {
  static char room[line_room];
  return Line(room);
}

// Builds a line with build and writes it to stream in one write; false with
// errno set when the write fails. Builders add text and write nothing, so
// no second line begins while one is built.
template <typename Build>
bool write_line(std::FILE* stream, const Build& build) {
  Line line = new_line();
  build(line);
  return write_all(stream, line.data(), line.size(), line.encoding());
}

// Writes text to standard output, the transcript; false with errno set when
// the write fails.
bool write_to_output(const Console& console, const char* text) {
  return write_all(console.out, text, std::strlen(text));
}

// Writes a line to standard error. A line that cannot be written is lost,
// but the exit status still tells of the failure.
template <typename Build>
void write_to_error(const Console& console, const Build& build) {
  (void)write_line(console.err, build);
}

// The kinds of line on standard error. Each builder below returns the steps
// that build its line for write_to_error: a space, the text, a line feed.

// " Waiting for another program to finish with NAME...", the notice.
auto notice_line(const char* file_name) {
  return [file_name](Line& line) {
    line.add(' ').add(text::waiting_for_file).add(' ');
    append_visible(line, file_name);
    line.add(text::waiting_dots).add('\n');
  };
}

// " File name is longer than LIMIT bytes."
auto limit_line() {
  return [](Line& line) {
    line.add(' ').add(text::opening(Failure::name_longer_than));
    line.add_number(max_name_length).add(text::name_limit_unit).add('\n');
  };
}

// " MESSAGE", a failure told by its opening alone.
auto failure_line(Failure failure) {
  return [failure](Line& line) {
    line.add(' ').add(text::opening(failure)).add('\n');
  };
}

// " MESSAGE: REASON"
auto reasoned_line(Failure failure, Reason reason) {
  return [failure, reason](Line& line) {
    line.add(' ').add(text::opening(failure));
    line.add(": ").add(reason.text()).add('\n');
  };
}

// " MESSAGE NAME: REASON", the longest kind.
auto file_line(Failure failure, const char* file_name, Reason reason) {
  return [failure, file_name, reason](Line& line) {
    line.add(' ').add(text::opening(failure)).add(' ');
    append_visible(line, file_name);
    line.add(": ").add(reason.text()).add('\n');
  };
}

class WaitingLine final : public WaitNotice {
 public:
  WaitingLine(const Console& console, const char* file_name)
      : console_(console), file_name_(file_name) {}
  void waiting() const override {
    write_to_error(console_, notice_line(file_name_));
  }

 private:
  const Console& console_;
  const char* file_name_;
};

// The report_ functions and refuse write the one line of a failed run and
// return its exit status.
int report_output_failure(const Console& console) {
  write_to_error(console, reasoned_line(Failure::cannot_write_output,
                                        Reason::of_error(errno)));
  return EXIT_FAILURE;
}

void explain_refusal(const Console& console, const Input& in, Answer answer,
                     Question asked) {
  switch (answer) {
    case Answer::given:
      break;
    case Answer::input_ended:
      write_to_error(console,
                     failure_line(asked == Question::size
                                      ? Failure::input_ended_before_size
                                      : Failure::input_ended_before_name));
      break;
    case Answer::unreadable:
      write_to_error(console, reasoned_line(Failure::cannot_read_input,
                                            Reason::of_error(in.error())));
      break;
    case Answer::name_has_nul:
      write_to_error(console, failure_line(Failure::name_has_nul));
      break;
    case Answer::name_too_long:
      write_to_error(console, limit_line());
      break;
    case Answer::not_a_number:
      write_to_error(console, reasoned_line(Failure::size_not_a_number,
                                            Reason(text::size_range)));
      break;
    case Answer::out_of_range:
      write_to_error(console, reasoned_line(Failure::size_out_of_range,
                                            Reason(text::size_range)));
      break;
  }
}

// Whether standard output's terminal still has its cursor after the prompt,
// so that a refusal needs a line of its own. Enter moves the cursor to a new
// line only where the terminal shows it so. A terminal that reads by lines
// has given the run the whole line that the answer ends; one that gives
// keys as they come has shown them all, so the line is read as far as it
// was typed, and the cursor has left the prompt only if the line ends there
// with nothing typed after it.
bool cursor_after_prompt(const Console& console, Input& in,
                         const Typing& typing) {
  if (!is_terminal(console.out)) return false;
  if (!typing.enter_shown) return true;
  if (typing.by_lines) return !in.entered_since_prompt();
  in.read_shown_rest_of_line(keys_waiting(console.in));
  return !in.ends_line_typed_since_prompt() || keys_waiting(console.in) > 0;
}

int refuse(const Console& console, Input& in, const Typing& typing,
           Answer answer, Question asked) {
  if (cursor_after_prompt(console, in, typing)) {
    (void)write_to_output(console, "\n");
  }
  explain_refusal(console, in, answer, asked);
  return EXIT_FAILURE;
}

// The announcement, built whole so that it reaches the console in one write,
// without printf's formatting machinery.
bool announce(const Console& console, const char* file_name, int size) {
  return write_line(console.out, [file_name, size](Line& line) {
    append_visible(line.add(text::creating), file_name);
    line.add(text::with).add_number(size).add(text::bytes);
  });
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

Reason reason_not_created(const Opened& opened) {
  switch (opened.refusal()) {
    case Refusal::none:
      break;
    case Refusal::standard_output_file:
      return Reason(text::file_is_standard_output);
    case Refusal::standard_error_file:
      return Reason(text::file_is_standard_error);
    case Refusal::standard_input_file:
      return Reason(text::file_is_standard_input);
    case Refusal::name_would_change:
      return Reason(text::name_would_change);
    case Refusal::pipe_busy:
      return Reason(text::pipe_busy);
    case Refusal::name_not_in_code_page:
      return Reason(text::name_not_in_code_page);
  }
  return Reason::of_error(opened.error());
}

int report_create_failure(const Console& console, const char* file_name,
                          const Opened& opened) {
  write_to_error(console, file_line(Failure::cannot_create, file_name,
                                    reason_not_created(opened)));
  return EXIT_FAILURE;
}

int report_write_failure(const Console& console, const char* file_name,
                         int error) {
  write_to_error(console, file_line(Failure::cannot_write, file_name,
                                    Reason::of_error(error)));
  return EXIT_FAILURE;
}

}  // namespace

// Lines typed ahead at the terminal were shown before the prompt, so the
// Enter that ended them has not moved the cursor off it. They are counted
// before the prompt is written: a key typed during the write came after it.
bool show_prompt(const Console& console, Input& in, const Typing& typing,
                 const char* prompt) {
  in.prompt_shown(typing.terminal ? keys_waiting(console.in) : 0,
                  typing.by_lines);
  return write_to_output(console, prompt);
}

int run(const Console& console, const FileSystem& files) {
  Input in(console.in);
  const Typing typing = watch_typing(console.in);  // before the first read
  if (!write_to_output(console, text::banner) ||
      !show_prompt(console, in, typing, text::file_prompt)) {
    return report_output_failure(console);
  }
  Answer answer = read_name(in, name);
  if (answer != Answer::given) {
    return refuse(console, in, typing, answer, Question::file_name);
  }

  if (!show_prompt(console, in, typing, text::size_prompt)) {
    return report_output_failure(console);
  }
  std::int16_t size = 0;
  answer = read_count(in, size);
  if (answer != Answer::given) {
    return refuse(console, in, typing, answer, Question::size);
  }

  if (!announce(console, name, size)) return report_output_failure(console);
  const Opened opened = files.create(name, WaitingLine(console, name));
  if (opened.file() == nullptr) {
    return report_create_failure(console, name, opened);
  }
  // The block is the buffer: a second one in the stream would only copy it.
  (void)std::setvbuf(opened.file(), nullptr, _IONBF, 0);
  const bool filled = fill(opened.file(), size);
  const int fill_error = errno;
  const bool closed = std::fclose(opened.file()) == 0;  // a close can fail too
  if (!filled || !closed) {
    return report_write_failure(console, name, filled ? errno : fill_error);
  }

  if (!write_to_output(console, text::done)) {
    return report_output_failure(console);
  }
  return EXIT_SUCCESS;
}

}  // namespace junkmill
